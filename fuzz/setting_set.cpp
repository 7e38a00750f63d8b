// Setting.set [SNINDICATOR]: the changer switch, the per-port serial numbers and models,
// the MPISP preload into a buffer of the input's choosing and the caption switch.
// Input: one byte (buffer size), then Setting.set, then optionally "\n--8<--\n" the MPISP
// image and "\n--8<--\n" a caption.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "config/SnIndicator.h"
#include "config/SystemIni.h"
#include "foundation/MsgBox.h"
#include "platform/os/Debug.h"
#include "platform/os/Paths.h"

FABKIT_FUZZ_HARNESS(setting_set) {
  static const fuzzsupport::Scratch scratch("setting_set");
  scratch.Reset();
  plat::SetProgramFolder(scratch.str());
  plat::SetMachineRoot(scratch.str() + "machine/");
  plat::SetDebugLogPath("");
  ClearRecentMessages();
  plat::ClearRecentDebugLines();
  std::memset(&SystemIni, 0, sizeof SystemIni);
  std::memset(SnIndicatorTable, 0, sizeof SnIndicatorTable);

  fuzzsupport::Picker pick(data, size);
  const uint32_t capacity = pick.Byte();
  const std::string_view rest = pick.Rest();
  const auto parts = fuzzsupport::SplitInput(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), 3);
  scratch.Write("Setting.set", parts[0]);
  if (!parts[1].empty()) scratch.Write("Firmware/MPISP4817.bin", parts[1]);

  std::vector<uint8_t> buffer(capacity + 1, 0xEE);  // one guard byte past the capacity
  int32_t imageSize = -5;
  const SnChangerImage image{buffer.data(), capacity, &imageSize};
  std::string caption = parts[2].empty() ? std::string("Fabkit MP Tool") : std::string(parts[2]);
  ReadSettingSet(&caption, image);

  if (buffer[capacity] != 0xEE) std::abort();
  if (imageSize != -5 && (imageSize < 0 || static_cast<uint32_t>(imageSize) > capacity)) std::abort();
  for (const SnIndicatorEntry& e : SnIndicatorTable)
    if (e.serial[sizeof e.serial - 1] != 0 || e.model[sizeof e.model - 1] != 0) std::abort();
  (void)SwitchSnChangerCaption(caption, false);
  (void)SwitchSnChangerCaption(std::string(parts[2]), true);

  std::memset(&SystemIni, 0, sizeof SystemIni);
  std::memset(SnIndicatorTable, 0, sizeof SnIndicatorTable);
  ClearRecentMessages();
  return 0;
}
