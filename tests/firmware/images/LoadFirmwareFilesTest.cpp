#include <gtest/gtest.h>

#include <cstdio>

#include "KitFixture.h"
#include "firmware/FirmwareLoader.h"

namespace {

using fwtest::KitFolder;
using fwtest::KitTest;
using fwtest::ReadAll;
using fwtest::Text;
using fwtest::WriteAll;
namespace fs = std::filesystem;

// One row pairs the part name handed to the loader with what it must lead to: the FlashType value,
// the folder below Firmware/ that supplies the cores, and the seed table length.
struct FamilyCase {
  const char* part;
  int flashType;
  const char* folder;
  // Picks the expected SeedTableLength: true means 4608 bytes (2 * 2304), false means 3072 (2 *
  // 1536).
  bool seed2304;
};
// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of FamilyCase.
// Without it a failure would print the raw bytes of the struct, pointers included.
void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.part; }

class LoadEveryFamily : public KitTest, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(LoadEveryFamily, LoadsTheFolderOfTheSelectedFlash) {
  const FamilyCase& c = GetParam();
  // The lines below copy from the image buffers by the lengths this load sets, so a failed load
  // has to end the test here.
  ASSERT_EQ(LoadFirmwareFiles({c.part, false, false}), 1) << LastError();
  EXPECT_TRUE(Errors().empty()) << LastError();
  FirmwareImageSet& s = FirmwareImages;
  EXPECT_EQ(FlashType, c.flashType);

  // The package: core1 of the folder, its core0 directly behind it.
  ASSERT_EQ(s.Core1Length, static_cast<int32_t>(kitgen::kCore1Size));
  ASSERT_EQ(s.Core0Length, static_cast<int32_t>(kitgen::kCore0Size));
  EXPECT_EQ(s.IspPackageLength, s.Core0Length + s.Core1Length);
  const std::string dir = std::string("Firmware/") + c.folder + "/";
  // Copies exactly IspPackageLength bytes, so the comparison with the two joined files fails on a
  // wrong length as well as on a wrong byte.
  std::vector<uint8_t> package(s.IspPackage, s.IspPackage + s.IspPackageLength);
  std::vector<uint8_t> want = KitFile(dir + "ISP4817LV_core1.bin");
  const std::vector<uint8_t> core0 = KitFile(dir + "ISP4817LV_core0.bin");
  want.insert(want.end(), core0.begin(), core0.end());
  EXPECT_TRUE(package == want);
  EXPECT_EQ(Text(s.IspPackage + kitgen::kIdentityRevisionOffset, 8), kitgen::IspRevision(c.flashType == 14 ? 0 : c.flashType));  // type 14 shares the B16 folder
  // Finding the core0 kind text at this address shows that PackageCore0() points just behind core1
  // and not at the start of the package.
  EXPECT_EQ(Text(s.PackageCore0() + kitgen::kIdentityKindOffset, 16), "ISP_CORE0");

  EXPECT_EQ(s.Core0A1Length, static_cast<int32_t>(kitgen::kCore0Size));
  EXPECT_EQ(s.Core0A2Length, static_cast<int32_t>(kitgen::kCore0Size));
  // The A2 image has the same size as core0, so only its kind text can show that the right file
  // was loaded.
  EXPECT_EQ(Text(s.Core0A2Image + kitgen::kIdentityKindOffset, 16), "ISP_CORE0_A2");

  // The CID page of the delivered core0 becomes the template's LightSwitch page.
  const std::vector<uint8_t> ls = KitFile("Firmware/LightSwitch4817.bin");
  EXPECT_TRUE(std::equal(ls.begin(), ls.end(), s.LightSwitchBin()));
  // A normal load also writes the page it took from core0 to this file. The RDT test below expects
  // the opposite.
  EXPECT_EQ(ReadAll(Kit("Firmware/LightSwitch_FromISP.bin")), ls);
  EXPECT_EQ(std::vector<uint8_t>(s.MpInfoPage(), s.MpInfoPage() + 4096), KitFile("Firmware/MPINFO.bin"));

  const std::vector<uint8_t> mpisp = KitFile("Firmware/MPISP4817.bin");
  EXPECT_EQ(s.MpispLength, static_cast<int32_t>(mpisp.size()));
  // MpispTag must hold the last 16 bytes of the MPISP file.
  EXPECT_EQ(0, std::memcmp(MpispTag, mpisp.data() + mpisp.size() - 16, 16));
  // Only the first 9 of the 16 tag characters are fixed here; the other 7 may differ.
  EXPECT_EQ(Text(BootIspA1Tag, 16).substr(0, 9), "BOOTISPA1");
  EXPECT_EQ(Text(BootIspA2Tag, 16).substr(0, 9), "BOOTISPA2");
  EXPECT_EQ(s.SeedTableLength, c.seed2304 ? 4608 : 3072);
  EXPECT_EQ(s.SpiImageLength, static_cast<int32_t>(kitgen::kSpiSize));
  EXPECT_EQ(s.DriveSettingLength, 2048);
  EXPECT_EQ(s.Mpisp2Length, 0);  // firmware-side pretest off
  EXPECT_EQ(s.CustomerMpispLength, 0);
}

// Test names are built from flash type and index, such as "14_1" for the second row. The part name
// will not do, because gtest allows only letters, digits and underscores and "Micron_B16A_(1V8)"
// has parentheses. The index keeps names unique even if two rows share a type. There is no row for
// type 15.
INSTANTIATE_TEST_SUITE_P(
    Families, LoadEveryFamily,
    ::testing::Values(FamilyCase{"Micron_B16A_256Gb_TLC", 0, "B16", true},
                      FamilyCase{"Micron_B16A_(1V8)", 14, "B16", true}, FamilyCase{"Micron_B17A_512Gb_TLC", 1, "B17", true},
                      FamilyCase{"Sandisk_bics2", 2, "WD/BiCS2", false}, FamilyCase{"Sandisk_bics3_256Gb_TLC", 3, "WD/BiCS3", false},
                      FamilyCase{"Sandisk_bics4", 4, "WD/BiCS4", false}, FamilyCase{"Toshiba_bics2", 5, "TSB/BiCS2", false},
                      FamilyCase{"Toshiba_bics3", 6, "TSB/BiCS3", false}, FamilyCase{"Toshiba_bics4_512Gb_TLC", 7, "TSB/BiCS4", false},
                      FamilyCase{"Hynix_V3", 8, "HYNIX/V3", false}, FamilyCase{"Hynix_V4_512Gb_TLC", 9, "HYNIX/V4", false},
                      FamilyCase{"Samsung_V4", 10, "SamsungV4", false}, FamilyCase{"Samsung_V5_512Gb_TLC", 11, "SamsungV5", false},
                      FamilyCase{"Intel_N18A_1Tb_QLC", 12, "N18", true}, FamilyCase{"Intel_N28A_1Tb_QLC", 13, "N28", true},
                      FamilyCase{"Micron_B27A_512Gb_TLC", 16, "B27A", true}, FamilyCase{"Micron_B27B_1Tb_TLC", 17, "B27B", true},
                      FamilyCase{"Samsung_V3", 18, "SamsungV3", false}),
    [](const auto& info) { return std::to_string(info.param.flashType) + "_" + std::to_string(info.index); });

class LoadFirmware : public KitTest {};

TEST_F(LoadFirmware, RdtTakesTheRdtCoresAndTheFirmwareLightSwitchImage) {
  TestProcedure.ProgramRDT = 1;
  SystemIni.EditLightSwitch = 1;  // ignored with RDT
  fwtest::FileRestorer keep(Kit("Firmware/LightSwitch_FromISP.bin"));
  // Removed before the load, so that its absence afterwards proves this load did not write it.
  fs::remove(Kit("Firmware/LightSwitch_FromISP.bin"));
  ASSERT_EQ(LoadFirmwareFiles({"Micron_B17A_512Gb_TLC", false, true}), 1) << LastError();
  EXPECT_EQ(FirmwareImages.Core0Length, static_cast<int32_t>(kitgen::kRdtCore0Size));
  EXPECT_EQ(Text(FirmwareImages.IspPackage + kitgen::kIdentityRevisionOffset, 8), kitgen::RdtRevision(1));
  EXPECT_FALSE(fs::exists(Kit("Firmware/LightSwitch_FromISP.bin")));
  // With RDT the page comes from the image in the family's own folder, here B17, and not from
  // Firmware/LightSwitch4817.bin.
  const std::vector<uint8_t> ls = KitFile("Firmware/B17/LightSwitch4817.bin");
  EXPECT_TRUE(std::equal(ls.begin(), ls.end(), FirmwareImages.LightSwitchBin()));
}

TEST_F(LoadFirmware, SlcModeTakesItsCoresAndClearsVariantsOfAnEarlierLoad) {
  ASSERT_EQ(LoadFirmwareFiles({"Micron_B16A_256Gb_TLC", false, false}), 1) << LastError();
  // The zero lengths checked at the end prove a reset only if the first load really filled them.
  ASSERT_GT(FirmwareImages.Core0A1Length, 0);
  SystemIni.ShowSLCModeSize = 1;
  TestProcedure.CapacityMethod = 4;
  ASSERT_EQ(LoadFirmwareFiles({"Micron_B16A_256Gb_TLC", false, false}), 1) << LastError();
  // The folder text inside core0 tells which folder it was read from, whatever the part name was.
  EXPECT_EQ(Text(FirmwareImages.PackageCore0() + kitgen::kIdentityFolderOffset, 32), "SLCMode");
  // SLCMode has no A1/A2 images: the earlier ones must not be used again.
  EXPECT_EQ(FirmwareImages.Core0A1Length, 0);
  EXPECT_EQ(FirmwareImages.Core0A2Length, 0);
}

TEST_F(LoadFirmware, RemovedVariantIsNotUsedAgain) {
  ASSERT_EQ(LoadFirmwareFiles({"Hynix_V4_512Gb_TLC", false, false}), 1) << LastError();
  ASSERT_GT(FirmwareImages.Core0A2Length, 0);
  // Created before the removal, because a restorer made later would find no file to keep. The
  // other tests that change kit files follow the same order.
  fwtest::FileRestorer keep(Kit("Firmware/HYNIX/V4/ISP4817LV_core0_A2.bin"));
  fs::remove(Kit("Firmware/HYNIX/V4/ISP4817LV_core0_A2.bin"));
  ASSERT_EQ(LoadFirmwareFiles({"Hynix_V4_512Gb_TLC", false, false}), 1) << LastError();
  EXPECT_GT(FirmwareImages.Core0A1Length, 0);
  EXPECT_EQ(FirmwareImages.Core0A2Length, 0);
  // A missing A2 variant is no error: the load returns 1 and leaves no message, unlike a missing
  // BootISP image, which stops it.
  EXPECT_TRUE(Errors().empty());
}

TEST_F(LoadFirmware, MissingFileStopsWithItsPath) {
  fwtest::FileRestorer keep(Kit("Firmware/BootISP4817A2.bin"));
  fs::remove(Kit("Firmware/BootISP4817A2.bin"));
  // The marker 77 survives only if the load stops before it reaches the SPI image.
  FirmwareImages.SpiImageLength = 77;  // read after the BootISP step
  EXPECT_EQ(LoadFirmwareFiles({"Micron_B16A_256Gb_TLC", false, false}), 0);
  // The message carries the path as the loader spelled it, with a backslash after "Firmware", and
  // not the resolved path on disk.
  EXPECT_EQ(LastError(), "Cannot Open " + KitFolder().string() + "/Firmware\\BootISP4817A2.bin");
  // A1 is read before A2, so its length is already set when the missing A2 stops the load.
  EXPECT_GT(FirmwareImages.BootIspA1Length, 0);
  EXPECT_EQ(FirmwareImages.BootIspA2Length, 0);
  EXPECT_EQ(FirmwareImages.SpiImageLength, 77);
}

TEST_F(LoadFirmware, MpispOneByteTooLongChangesNothingAfterIt) {
  fwtest::FileRestorer keep(Kit("Firmware/MPISP4817.bin"));
  // One byte above kMpispCapacity is the smallest size that must be refused.
  WriteAll(Kit("Firmware/MPISP4817.bin"), std::vector<uint8_t>(kMpispCapacity + 1, 0x11));
  // The markers 5 and 6 must both survive: a refused MPISP file keeps the old length, and the
  // BootISP step after it is not reached.
  FirmwareImages.MpispLength = 5;
  FirmwareImages.BootIspA1Length = 6;
  EXPECT_EQ(LoadFirmwareFiles({"Micron_B16A_256Gb_TLC", false, false}), 0);
  EXPECT_NE(LastError().find("Cannot Open "), std::string::npos);
  EXPECT_NE(LastError().find("MPISP4817.bin"), std::string::npos);
  EXPECT_EQ(FirmwareImages.MpispLength, 5);
  EXPECT_EQ(FirmwareImages.BootIspA1Length, 6);
}

TEST_F(LoadFirmware, MissingSeedTableClearsItsLength) {
  fwtest::FileRestorer keep(Kit("Tables/SeedTable1536.bin"));
  fs::remove(Kit("Tables/SeedTable1536.bin"));
  // Here the marker must not survive. A missing seed table sets the length to 0, while an
  // oversized MPISP file leaves its length as it was.
  FirmwareImages.SeedTableLength = 99;
  EXPECT_EQ(LoadFirmwareFiles({"Toshiba_bics3", false, false}), 0);
  EXPECT_EQ(FirmwareImages.SeedTableLength, 0);
  EXPECT_NE(LastError().find("Tables\\SeedTable1536.bin"), std::string::npos);
}

TEST_F(LoadFirmware, PackageThatDoesNotFitIsRefused) {
  // Each core fits its own capacity, together they pass the package buffer.
  fwtest::FileRestorer keep(Kit("Firmware/N18/ISP4817LV_core0.bin"));
  // This core0 stays 0x1000 bytes below the capacity of a single image, so only the sum with core1
  // can be too large.
  std::vector<uint8_t> big = kitgen::MakeCore0("ISP_CORE0", "FW12R100", "N18", kIspImageCapacity - 0x1000,
                                               KitFile("Firmware/LightSwitch4817.bin"));
  WriteAll(Kit("Firmware/N18/ISP4817LV_core0.bin"), big);
  EXPECT_EQ(LoadFirmwareFiles({"Intel_N18A_1Tb_QLC", false, false}), 0);
  EXPECT_NE(LastError().find("ISP package too large"), std::string::npos) << LastError();
  // The length must be 0 after the refusal, so no half-built package can be taken for a complete
  // one.
  EXPECT_EQ(FirmwareImages.IspPackageLength, 0);
}

TEST_F(LoadFirmware, CidPageOutsideTheLoadedCore0IsRefused) {
  // One measured size is too small to hold the page where it is looked for, the other lies 0x10000
  // bytes past the end of the loaded file. Both ends of the range need a check.
  for (int32_t measured : {0x8000, static_cast<int32_t>(kitgen::kCore0Size) + 0x10000}) {
    FwImageSizes[kFwCore0] = measured;
    // Without this the second round could match the message left by the first.
    ClearRecentMessages();
    EXPECT_EQ(LoadFirmwareFiles({"Micron_B16A_256Gb_TLC", false, false}), 0) << measured;
    EXPECT_NE(LastError().find("Cannot take the CID page"), std::string::npos) << LastError();
  }
}

TEST_F(LoadFirmware, WdBistGoesOverTheRdtCore0) {
  // The overlay is tested with all four settings on, together with the RDT flag of the request.
  SystemIni.Quellon = 1;
  SystemIni.ShowWDBIST = 1;
  TestProcedure.ProgramRDT = 1;
  TestProcedure.EnableWDBIST = 1;
  ASSERT_EQ(LoadFirmwareFiles({"Sandisk_bics3_256Gb_TLC", false, true}), 1) << LastError();
  const std::vector<uint8_t> bist = KitFile("Firmware/WD/BiCS3/WD_BIST.bin");
  EXPECT_EQ(ReadAll(Kit("Firmware/WD_BIST.bin")), bist);
  // The BIST bytes lie over the loaded core0 in the package buffer, at kWdBistCore0Offset from the
  // start of core0.
  EXPECT_EQ(0, std::memcmp(FirmwareImages.PackageCore0() + kWdBistCore0Offset, bist.data(), bist.size()));
  EXPECT_EQ(FirmwareImages.CustomerMpispLength, static_cast<int32_t>(kitgen::kMpispSize));

  // An RDT core0 too short to hold it is refused instead of written past.
  fwtest::FileRestorer keep(Kit("Firmware/WD/BiCS3/ISP4817LV_RDT_core0.bin"));
  // At 0x80000 bytes this RDT core0 ends before the BIST image would.
  WriteAll(Kit("Firmware/WD/BiCS3/ISP4817LV_RDT_core0.bin"),
           kitgen::MakeImage("RDT_CORE0", "RT03R100", "WD\\BiCS3", 0x80000));
  ClearRecentMessages();
  EXPECT_EQ(LoadFirmwareFiles({"Sandisk_bics3_256Gb_TLC", false, true}), 0);
  EXPECT_NE(LastError().find("WD_BIST does not fit"), std::string::npos) << LastError();
}

// A digest header that does not fit its image is no way past the digest: the image is refused
// like one whose bytes differ from its digest. The SPI image, which need not carry a header,
// is only held to a header that fits.
TEST_F(LoadFirmware, ImageWithABrokenDigestHeaderIsRefused) {
  struct Case {
    const char* name;
    const char* file;
    uint32_t start, length;  // the header's range as spoilt
    bool loads;
  };
  const Case cases[] = {
      {"range past the image", "Firmware/BootISP4817A1.bin", 704, 0x7FFFFFFF, false},
      {"range from the first byte", "Firmware/MPISP4817.bin", 0, 0x1000, false},
      {"range from byte 16", "Firmware/B16/ISP4817LV_core1.bin", 16, 0x1000, false},
      {"empty range", "Firmware/B16/ISP4817LV_core0.bin", 704, 0, false},
      {"SPI image without a fitting header", "Firmware/SPI4817LV.bin", 704, 0x7FFFFFFF, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fwtest::FileRestorer keep(Kit(c.file));
    std::vector<uint8_t> image = KitFile(c.file);
    kitgen::Put32(image.data() + kitgen::kDigestRangeStartOffset, c.start);
    kitgen::Put32(image.data() + kitgen::kDigestRangeLengthOffset, c.length);
    WriteAll(Kit(c.file), image);
    ClearRecentMessages();
    ASSERT_EQ(LoadFirmwareFiles({"Micron_B16A_256Gb_TLC", false, false}), c.loads ? 1 : 0) << LastError();
    if (c.loads) continue;
    const std::string name = fs::path(c.file).filename().string();
    char said[200];
    std::snprintf(said, sizeof said,
                  "%s is damaged: its digest header names %u bytes from byte %u, which do not lie between the "
                  "header's end (704) and the image's end (%zu)",
                  name.c_str(), c.length, c.start, image.size());
    EXPECT_NE(LastError().find(said), std::string::npos) << LastError();
  }
}

TEST_F(LoadFirmware, OptionalImagesOnlyWhenAsked) {
  ASSERT_EQ(LoadFirmwareFiles({"Micron_B16A_256Gb_TLC", true, false}), 1);
  // The OR of the three bytes is 0 only if each of them is 0. The request flag alone, true in both
  // loads, does not bring in the key image; ShowEfuseSecurity must be set too.
  EXPECT_EQ(FirmwareImages.EfuseKeyImage[0] | FirmwareImages.EfuseKeyImage[1] | FirmwareImages.EfuseKeyImage[2], 0);
  SystemIni.ShowEfuseSecurity = 1;
  SystemIni.EnableFWPretest = 1;
  ASSERT_EQ(LoadFirmwareFiles({"Micron_B16A_256Gb_TLC", true, false}), 1);
  EXPECT_EQ(0, std::memcmp(FirmwareImages.EfuseKeyImage, KitFile("Firmware/ManufacturingFwKey.bin").data(), 1024));
  EXPECT_EQ(FirmwareImages.Mpisp2Length, static_cast<int32_t>(kitgen::kMpispSize));
}

TEST_F(LoadFirmware, EditorPairReplacesTheLightSwitchImage) {
  SystemIni.EditLightSwitch = 1;
  fwtest::FileRestorer keepBin(Kit("LightSwitch/LS/Default_LightSwitch.bin"));
  fwtest::FileRestorer keepTarget(Kit("LightSwitch/LightSwitch4817.bin"));
  // A page filled with one value makes a single byte, such as index 100 below, enough to show that
  // the edited page arrived.
  std::vector<uint8_t> edited(4096, 0x42);
  WriteAll(Kit("LightSwitch/LS/Default_LightSwitch.bin"), edited);
  ASSERT_EQ(LoadFirmwareFiles({"Micron_B16A_256Gb_TLC", false, false}), 1) << LastError();
  EXPECT_EQ(ReadAll(Kit("LightSwitch/LightSwitch4817.bin")), edited);
  EXPECT_EQ(FirmwareImages.LightSwitchBin()[100], 0x42);

  fs::remove(Kit("LightSwitch/LS/Default_LightSwitch.bin"));
  EXPECT_EQ(LoadFirmwareFiles({"Micron_B16A_256Gb_TLC", false, false}), 0);
  // The $(FabkitPath)$ placeholder appears literally in the message; it is not replaced by the
  // folder.
  EXPECT_EQ(LastError(), "LightSwitch file in $(FabkitPath)$\\LightSwitch\\LS\\ not found");
}

TEST_F(LoadFirmware, LightSwitchPageIsReloadedAndBuilt) {
  SystemIni.UseLightSwitchPage = 1;
  // Records the calls in order, so the comparison below fails if the build runs before the CSV is
  // loaded, or if either call is missing or repeated.
  struct Page : LightSwitchPageView {
    std::vector<std::string> calls;
    void LoadLightSwitchCsv() override { calls.push_back("load"); }
    bool BuildLightSwitchBin(bool rdt) override {
      calls.push_back(rdt ? "build rdt" : "build");
      return false;  // its result does not stop the load
    }
  } page;
  // The third value, true, is what reaches BuildLightSwitchBin as rdt and gives "build rdt".
  EXPECT_EQ(LoadFirmwareFiles({"Micron_B16A_256Gb_TLC", false, true, &page}), 1) << LastError();
  EXPECT_EQ(page.calls, (std::vector<std::string>{"load", "build rdt"}));
}

TEST_F(LoadFirmware, DumpFolderIsNamedByTheUtcDate) {
  // 00:30 local time two hours east of UTC is still the previous day in UTC.
  plat::SetFixedClock(plat::LocalTime{2024, 3, 2, 0, 30, 0, 0, 6}, plat::LocalTime{2024, 3, 1, 22, 30, 0, 0, 5});
  ASSERT_EQ(LoadFirmwareFiles({"Micron_B16A_256Gb_TLC", false, false}), 1) << LastError();
  // The name must carry 2024_03_01, the UTC date, although the local clock already shows March 2.
  EXPECT_EQ(PortDumpFolder, KitFolder().string() + "/TestResult\\PtestLogFile_Drive2024_03_01");
  EXPECT_TRUE(fs::is_directory(Kit("TestResult/PtestLogFile_Drive2024_03_01/Fail")));
}

}  // namespace
