// The LightSwitch CSV: the editor's reader, then (for a file it takes) the writer's text
// read back to the same text, the patch of the 4096-byte image and the image file reader;
// the main window page's reader, writer and image build from its rows.
// Input: the CSV text, then optionally "\n--8<--\n" the .bin image beside it.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "foundation/MsgBox.h"
#include "config/TestProcedure.h"
#include "lightswitch/LightSwitchFile.h"
#include "lightswitch/LightSwitchPageTable.h"
#include "platform/os/Debug.h"
#include "platform/os/Paths.h"

FABKIT_FUZZ_HARNESS(lightswitch_csv) {
  static const fuzzsupport::Scratch scratch("lightswitch_csv");
  scratch.Reset();
  plat::SetProgramFolder(scratch.str());
  plat::SetMachineRoot(scratch.str() + "machine/");
  plat::SetDebugLogPath("");
  ClearRecentMessages();
  plat::ClearRecentDebugLines();

  const auto parts = fuzzsupport::SplitInput(data, size, 2);
  const std::string csv = scratch.Write("Config/Fuzz_LightSwitch.csv", parts[0]);
  std::string bin;
  if (!parts[1].empty()) bin = scratch.Write("Config/Fuzz_LightSwitch.bin", parts[1]);

  // The page: its rows, the text it would save, and the image it builds stay in bounds.
  {
    TestProcedureStruct rec{};
    const LightSwitchPageText page = ParseLightSwitchPageText(std::string(parts[0]), &rec);
    if (!page.versionOk && !page.rows.empty()) std::abort();
    (void)FormatLightSwitchPageCsv(page.version, page.rows, 0x1234);
    StoreMostUsedCidValues(page.rows, rec);
    std::vector<uint8_t> built(kLightSwitchImageSize + 16, 0x5A);
    std::string why;
    (void)PatchLightSwitchRows(built.data(), page.rows, &why);
    for (size_t i = kLightSwitchImageSize; i < built.size(); ++i)
      if (built[i] != 0x5A) std::abort();
  }

  // A fresh document for every input, so no table of an earlier input is seen.
  auto doc = std::make_unique<LIGHT_SWITCH_DOC>();
  std::string error;
  const bool read = ReadLightSwitchCsv(csv, doc.get(), &error, nullptr);

  std::vector<uint8_t> image(kLightSwitchImageSize + 16, 0xA5);
  const std::vector<uint8_t> guard(image.end() - 16, image.end());
  if (!bin.empty()) {
    const int32_t n = ReadLightSwitchBin(bin, image.data());
    if (n > static_cast<int32_t>(kLightSwitchImageSize)) std::abort();
  }
  if (!read) return 0;
  if (doc->TableCount == 0 || doc->TableCount > kLsMaxTables) std::abort();

  // The writer's text is read back as the same document. A NUL byte ends a field in the
  // writer's text (C-string formatting), so texts holding one are not read back.
  const std::string text = FormatLightSwitchCsv(*doc);
  const std::string copy = scratch.str() + "Config/Copy_LightSwitch.csv";
  if (!WriteLightSwitchCsv(copy, doc.get())) std::abort();
  if (parts[0].find('\0') == std::string_view::npos) {
    auto again = std::make_unique<LIGHT_SWITCH_DOC>();
    std::string error2;
    if (ReadLightSwitchCsv(copy, again.get(), &error2, nullptr)) {
      if (FormatLightSwitchCsv(*again) != text) std::abort();
    } else if (error2.find("longer than") == std::string::npos) {
      std::abort();  // only a line the fixed-width fields made longer may be refused
    }
  }

  std::string why;
  (void)ApplyLightSwitchToImage(doc.get(), image.data(), &why);
  if (!std::equal(guard.begin(), guard.end(), image.end() - 16)) std::abort();
  ClearRecentMessages();
  return 0;
}
