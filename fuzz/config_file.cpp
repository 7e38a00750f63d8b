// The configuration reader (Config\<name>.ini into TestProcedureStruct) under two sets of
// program-wide options, then (input's choice) the writer of every key and a second read of what it wrote.
// Input: one byte of option choices, then the file.
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "config/ConfigFile.h"
#include "config/SystemIni.h"
#include "foundation/MsgBox.h"
#include "platform/os/Debug.h"
#include "platform/os/Paths.h"

namespace {

// Every 32-bit option of the settings record on or off; the texts empty.
SYSTEM_INI Options(bool on, uint8_t bits) {
  SYSTEM_INI s;
  std::memset(&s, 0, sizeof s);
  if (!on) return s;
  auto set = [&s](size_t from, size_t to) {
    for (size_t off = from; off + 4 <= to; off += 4) {
      const int32_t one = 1;
      std::memcpy(reinterpret_cast<char*>(&s) + off, &one, 4);
    }
  };
  set(offsetof(SYSTEM_INI, ENSNINDICATOR), offsetof(SYSTEM_INI, MpNoResetCPU));
  set(offsetof(SYSTEM_INI, ShowTesterDebug), offsetof(SYSTEM_INI, VendorID));
  std::memset(&s.MpNoResetCPU, 1, offsetof(SYSTEM_INI, Reserved0) - offsetof(SYSTEM_INI, MpNoResetCPU));
  // The variant switches pick different defaults; let the input choose them.
  s.Quellon = bits & 1;
  s.Quellon2 = (bits >> 1) & 1;
  s.Brisco = (bits >> 2) & 1;
  s.SecondGenFirmware = (bits >> 3) & 1;
  s.ChannelFW2 = (bits >> 4) & 1;
  return s;
}

}  // namespace

FABKIT_FUZZ_HARNESS(config_file) {
  static const fuzzsupport::Scratch scratch("config_file");
  scratch.Reset();
  plat::SetProgramFolder(scratch.str());
  plat::SetMachineRoot(scratch.str() + "machine/");
  plat::SetDebugLogPath("");
  ClearRecentMessages();
  plat::ClearRecentDebugLines();

  fuzzsupport::Picker pick(data, size);
  const uint8_t choice = pick.Byte();
  const std::string path = scratch.Write("Config/Fuzz.ini", pick.Rest());

  const SYSTEM_INI sys = Options(choice & 0x80, choice);
  ParameterPageView page;
  TestProcedureStruct rec;
  std::memset(&rec, 0, sizeof rec);
  if (!ReadConfigIni(path, rec, sys, page)) std::abort();  // the file is there

  // What the reader made of the file is written whole and read back (for some inputs:
  // the writer is slow under the sanitizers and is no parser of outside input).
  const std::string copy = scratch.str() + "Config/Copy.ini";
  if ((choice & 0x40) && WriteConfigIni(copy, rec, sys, page, ConfigWriteScope::EveryKey)) {
    TestProcedureStruct again;
    std::memset(&again, 0, sizeof again);
    if (!ReadConfigIni(copy, again, sys, page)) std::abort();
  }
  ClearRecentMessages();
  return 0;
}
