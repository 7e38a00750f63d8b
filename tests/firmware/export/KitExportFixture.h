/*
 * Prepares the state that a Linux export reads: the global settings, flash entry, image sizes and
 * clock, an emptied export folder, and the inputs held in in_. SetUp runs the base kit's SetUp
 * first, because the later steps copy into and clear folders of that kit. Derived tests then
 * adjust the globals or in_ and start the export themselves.
 */
#pragma once
// The generated kit with the kit's Default configuration, the flash entry of the B16 part
// and a fixed clock, ready for the export.
#include "ExportFixture.h"
#include "config/ConfigFile.h"
#include "config/FlashDb.h"
#include "firmware/LinuxExport.h"
#include "firmware/images/KitFixture.h"

namespace exporttest {

inline constexpr char kFlash[] = "Micron_B16A_256Gb_TLC";
// Year and month show up in the exported qualified name, which the tests expect to begin with
// nqn.2024-03.
inline const plat::LocalTime kDate{2024, 3, 5, 9, 30, 0, 0, 2};

class KitExport : public fwtest::KitTest {
 protected:
  void SetUp() override {
    fwtest::KitTest::SetUp();
    ASSERT_TRUE(ReadConfigIni(std::string(FABKIT_KIT_DIR) + "/Config/Default.ini", TestProcedure, SystemIni, page_));
    fs::create_directories(Kit("FlashDB"));
    fs::copy_file(std::string(FABKIT_KIT_DIR) + "/FlashDB/Flash.Set", Kit("FlashDB/Flash.Set"),
                  fs::copy_options::overwrite_existing);
    // Zeroed first so that nothing of an earlier test's entry remains; the name set next tells
    // ReadFlashDb which entry is wanted.
    std::memset(&FlashDbEntry, 0, sizeof FlashDbEntry);
    SetCfgText(FlashDbEntry.name, kFlash);
    ASSERT_TRUE(ReadFlashDb(FlashDbEntry));
    SetCfgText(TestProcedure.FlashPartNum, kFlash);
    SystemIni.SubNqnDomainName = "fabkit";
    FwImageSizes[kFwRdtCore0] = static_cast<int32_t>(kitgen::kRdtCore0Size);
    FwImageSizes[kFwRdtCore1] = static_cast<int32_t>(kitgen::kRdtCore1Size);
    plat::SetFixedClock(kDate);
    ClearExportFolder();
    in_.flashListText = kFlash;
    std::memcpy(in_.qualboxVersionText, "QBOX_V1.02", 10);
    std::memcpy(in_.toolVersionText, "V1.2.3", 6);
  }

  void ClearExportFolder() {
    const fs::path dir = Kit("File For Linux Tool");
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  fs::path Out(const std::string& name) const { return Kit("File For Linux Tool") / name; }
  std::vector<uint8_t> OutFile(const std::string& name) const { return ReadAll(Out(name)); }

  LinuxExportInputs in_;
  ParameterPageView page_;
};

}  // namespace exporttest
