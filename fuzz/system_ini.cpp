// The program-wide settings reader: System.ini, FlashSet.ini and the flash database's
// edition, as ReadSystemIni finds them in the program folder. Input: System.ini text,
// then optionally "\n--8<--\n" FlashSet.ini, then "\n--8<--\n" FlashDB\Flash.Set.
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "config/SystemIni.h"
#include "foundation/MsgBox.h"
#include "platform/os/Debug.h"
#include "platform/os/Paths.h"

namespace {

template <size_t N>
void CheckEnded(const CfgString<N>& s) {
  if (s.buf[N - 1] != 0) std::abort();
}

}  // namespace

FABKIT_FUZZ_HARNESS(system_ini) {
  static const fuzzsupport::Scratch scratch("system_ini");
  scratch.Reset();
  plat::SetProgramFolder(scratch.str());
  plat::SetMachineRoot(scratch.str() + "machine/");
  plat::SetDebugLogPath("");
  ClearRecentMessages();
  plat::ClearRecentDebugLines();

  const auto parts = fuzzsupport::SplitInput(data, size, 3);
  scratch.Write("System.ini", parts[0]);
  if (!parts[1].empty()) scratch.Write("FlashSet.ini", parts[1]);
  if (!parts[2].empty()) scratch.Write("FlashDB/Flash.Set", parts[2]);

  SystemIniUiSwitches ui;
  ReadSystemIni(&ui);
  const SYSTEM_INI& s = SystemIni;
  CheckEnded(s.IniName);
  CheckEnded(s.LoadConfigName);
  CheckEnded(s.SubNqnDomainName);
  CheckEnded(s.NEWPASSWORDSTR);
  CheckEnded(s.EditLockPassword);
  CheckEnded(s.VendorID);
  if (s.ConfigFromPath[sizeof s.ConfigFromPath - 1] != 0) std::abort();
  if (ui.showPeltStation && (ui.peltStationIndex < 0 || ui.peltStationIndex >= kPeltStationCount)) std::abort();
  if (s.SizeOfPPID > 32 || s.FormatPowerOnDelay < 8000) std::abort();

  // The write-backs (PeltStation, SizeOfPPID) leave a file that reads the same again.
  const SYSTEM_INI first = SystemIni;
  SystemIniUiSwitches ui2;
  ReadSystemIni(&ui2);
  if (std::memcmp(&first, &SystemIni, sizeof first) != 0 || ui2.peltStationIndex != ui.peltStationIndex) std::abort();

  (void)EditLockPasswordMatches(std::string(parts[0].substr(0, 40)));
  (void)EditLockPasswordMatches(s.EditLockPassword.str());
  ClearRecentMessages();
  std::memset(&SystemIni, 0, sizeof SystemIni);
  FirmwareFolder.clear();
  return 0;
}
