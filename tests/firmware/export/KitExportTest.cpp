/*
 * Runs the whole Linux export on the generated kit and checks what it leaves behind: the files in
 * the export folder, the MP info template in FirmwareImages, and the error or success messages. A
 * test changes the global settings or in_ first, since the export reads them when it is called,
 * and then compares files with memory. The failure tests block one output path and use the files
 * that are absent afterwards to pin down the order of writing.
 */
#include <gtest/gtest.h>

#include "ExportFixture.h"
#include "firmware/FirmwareLoader.h"
#include "firmware/LinuxExport.h"
#include "firmware/LinuxPackages.h"
#include "firmware/MpInfoBlock.h"
#include "KitExportFixture.h"

namespace {

using exporttest::DigestConfirmed;
using exporttest::kFlash;
using exporttest::KitExport;
using exporttest::Errors;
using exporttest::LastError;
using exporttest::ReadAll;
namespace fs = std::filesystem;

TEST_F(KitExport, WritesEveryFileOfTheFolderWithItsSizeAndDigest) {
  const ExportStatus s = SaveFileForLinuxBin(in_);
  ASSERT_TRUE(s.ok) << s.message;
  EXPECT_TRUE(Errors().empty()) << LastError();

  // A package is core1 followed by core0, so core0 data lies at c1 plus its offset within core0.
  // The identity and CID page checks below depend on that order.
  const size_t c0 = kitgen::kCore0Size, c1 = kitgen::kCore1Size;
  const std::pair<const char*, size_t> files[] = {
      {"DriveSettingTable.bin", 2048},
      {"MPInfo4817LV.bin", 8192},
      {"BootISP4817LVA1.bin", kitgen::kBootIspSize},
      {"BootISP4817LVA2.bin", kitgen::kBootIspSize},
      {"MPISP4817LV.bin", kitgen::kMpispSize},
      {"I2CTable.bin", 512},
      {"SeedTab_Final.bin", 4608},
      {"4817LV_ISP_Package.bin", c0 + c1},
      {"4817LV_ISP_Package_A2.bin", c0 + c1},
      {"LsCoreBin/4817LV_ISP_Core1.bin", c1},
      {"LsCoreBin/4817LV_ISP_Core0.bin", c0},
      {"LsCoreBin/4817LV_ISP_Core1_A2.bin", c1},
      {"LsCoreBin/4817LV_ISP_Core0_A2.bin", c0},
  };
  for (const auto& [name, size] : files) {
    ASSERT_TRUE(fs::exists(Out(name))) << name;
    EXPECT_EQ(fs::file_size(Out(name)), size) << name;
  }
  // A plain run must not leave outputs of the other modes. The RDT and sealed names in this list
  // are expected by later tests, once their settings are switched on.
  for (const char* name : {"MPInfo4817LV_RDT.bin", "MPISP4817LV_2.bin", "MPISP4817LV_WD.bin", "4817LV_RDT_Package.bin",
                           "4817LV_ISP_Package_Auth.bin", "Sha256.bin"})
    EXPECT_FALSE(fs::exists(Out(name))) << name;

  // Every image of the folder carries a digest that a separate SHA-256 over its range confirms.
  for (const char* name : {"BootISP4817LVA1.bin", "BootISP4817LVA2.bin", "MPISP4817LV.bin", "4817LV_ISP_Package.bin",
                           "4817LV_ISP_Package_A2.bin", "LsCoreBin/4817LV_ISP_Core1.bin",
                           "LsCoreBin/4817LV_ISP_Core1_A2.bin"})
    EXPECT_TRUE(DigestConfirmed(OutFile(name))) << name;

  // The BootISP images carry the flash information, with their digests brought up to date.
  const std::vector<uint8_t> boot = OutFile("BootISP4817LVA1.bin");
  EXPECT_EQ(boot[kitgen::kBootIspSize - 32], 0xDA);
  EXPECT_NE(boot, KitFile("Firmware/BootISP4817A1.bin"));

  // The A1 drives get the A1 variant, the A2 drives the A2 variant, each with the CID page.
  const std::vector<uint8_t> a1 = OutFile("4817LV_ISP_Package.bin"), a2 = OutFile("4817LV_ISP_Package_A2.bin");
  EXPECT_EQ(fwtest::Text(a1.data() + c1 + kitgen::kIdentityKindOffset, 16), "ISP_CORE0");
  EXPECT_EQ(fwtest::Text(a2.data() + c1 + kitgen::kIdentityKindOffset, 16), "ISP_CORE0_A2");
  // The CID page starts 0x10000 bytes before the end of core0. As core0 comes last, that is also
  // 0x10000 before the end of the package, at c1 + c0 - 0x10000.
  const uint8_t* page = FirmwareImages.LightSwitchBin();
  EXPECT_TRUE(std::equal(page, page + 4096, a1.begin() + c1 + c0 - 0x10000));
  EXPECT_TRUE(std::equal(page, page + 4096, a2.begin() + c1 + c0 - 0x10000));
}

TEST_F(KitExport, ComposesTheTemplateFieldByField) {
  SystemIni.ShowSupportPSID = 1;
  in_.msidText = "MSID0123456789ABCDEF";  // cut to 16
  // Taken from the kit's MPINFO.bin before the export runs. It is the baseline for the FieldValid
  // check, which expects new bits to be added to those the page already had. Only the first 4096
  // bytes are loaded; the rest of the block stays zero.
  const MpInfoBlock original = [] {
    MpInfoBlock b{};
    const std::vector<uint8_t> page = ReadAll(fwtest::KitFolder() / "Firmware/MPINFO.bin");
    std::memcpy(b.MpInfoPage(), page.data(), 4096);
    return b;
  }();
  ASSERT_TRUE(SaveFileForLinuxBin(in_).ok) << LastError();
  const std::vector<uint8_t> file = OutFile("MPInfo4817LV.bin");
  ASSERT_EQ(file.size(), 8192u);
  const MpInfoBlock& t = FirmwareImages.MpInfoTemplate;
  // The file and the template in memory must be identical, so the checks below can read the
  // template and still speak for the file.
  EXPECT_TRUE(std::equal(file.begin(), file.end(), t.Bytes));
  auto text = [&](uint32_t at, size_t n) { return std::string(reinterpret_cast<const char*>(t.Bytes + at), n); };

  // The model has 21 characters, so 19 blanks fill the 40-byte field. It is stored twice, at 296
  // in the CID page and at 4640 behind it, and the two must agree.
  const std::string model = "FABKIT NVMe SSD 256GB";
  EXPECT_EQ(text(296, 40), model + std::string(40 - model.size(), ' '));
  EXPECT_EQ(text(4640, 40), model + std::string(40 - model.size(), ' '));
  EXPECT_EQ(text(268, 20), "FK000000000000000001");
  EXPECT_EQ(text(4608, 20), "FK000000000000000001");
  EXPECT_EQ(text(8, 8), "FW00R100");  // Edit_FWRevision empty: the core0 tag's revision
  EXPECT_EQ(text(5056, 16), "FW00R100FKCORE0T");
  EXPECT_EQ(text(4720, 16), text(8, 16));
  // The name has 21 characters and sizeof kFlash is 22 with the terminator, so 72 - 22 + 1 = 51
  // zeros fill the field. Unlike the model, this text is padded with zeros, not blanks.
  EXPECT_EQ(text(4288, 72), std::string(kFlash) + std::string(72 - sizeof kFlash + 1, '\0'));
  EXPECT_EQ(0, std::memcmp(t.Bytes + 4864, MpispTag, 16));
  EXPECT_EQ(0, std::memcmp(t.Bytes + 4880, BootIspA1Tag, 16));
  EXPECT_EQ(0, std::memcmp(t.Bytes + 4896, BootIspA2Tag, 16));
  EXPECT_EQ(text(4912, 16), std::string("QBOX_V1.02") + std::string(6, '\0'));
  // The explicit length of 8 keeps the two trailing zeros in the expected string; without it the
  // string would end after six characters.
  EXPECT_EQ(text(4928, 8), std::string("V1.2.3\0\0", 8));
  // Core0's size is stored as decimal text in units of 1024 bytes: 655360 / 1024 gives "640".
  EXPECT_EQ(text(4936, 3), std::to_string(kitgen::kCore0Size / 1024));  // "640"
  EXPECT_EQ(text(4940, 3), "128");
  EXPECT_EQ(text(5072, 16), "MSID0123456789AB");
  const std::vector<uint8_t> dst = OutFile("DriveSettingTable.bin");
  EXPECT_TRUE(std::equal(dst.begin(), dst.begin() + 1024, t.Bytes + 5120));
  // Six 16-bit values scattered over the CID page are repeated side by side from 4736 on. For i =
  // 2 the value at 560 must be found again at 4740.
  for (uint32_t i = 0, ids[] = {512, 514, 560, 562, 618, 620}; i < 6; ++i)
    EXPECT_EQ(t.Get16(4736 + 2 * i), t.Get16(ids[i])) << i;
  // The name joins the fixed clock's year and month, the SubNqnDomainName setting and the serial
  // number. It has 60 characters here, so 196 zeros must follow in the 256-byte field.
  const std::string nqn = "nqn.2024-03.com.fabkit:nvm-subsystem-sn-FK000000000000000001";
  EXPECT_EQ(text(6144, nqn.size()), nqn);
  EXPECT_EQ(text(6144 + nqn.size(), 256 - nqn.size()), std::string(256 - nqn.size(), '\0'));
  // Configuration identifier: OUI from IEEE, EUI-64 from EUI64 in the reversed order.
  EXPECT_EQ(t.Get32(4636), 0u);
  EXPECT_EQ(exporttest::Hex(t.Bytes + 4704, 8), "0000000100000000");
  // The export may only add flags: bits 0 and 1, bits 5 to 11 and bit 13 are set on top of what
  // MPINFO.bin had, and no other bit may change.
  EXPECT_EQ(t.FieldValid(), original.FieldValid() | 0x3 | 0xFE0 | 0x2000);
  EXPECT_EQ(t.Bytes[4112], static_cast<uint8_t>(TestProcedure.KeepRDTResult));

  // The CID page went into the run-time firmware of the package.
  EXPECT_TRUE(std::equal(t.Bytes, t.Bytes + 4096, FirmwareImages.IspPackage + kitgen::kCore1Size + kitgen::kCore0Size - 0x10000));
}

TEST_F(KitExport, AnEmptyRevisionBoxTakesTheCore0Tag) {
  // Blanks and a tab count as an empty box, so the revision has to come from the core0 tag and not
  // turn into eight blanks.
  in_.fwRevisionText = "  \t ";
  ASSERT_TRUE(SaveFileForLinuxBin(in_).ok) << LastError();
  EXPECT_EQ(fwtest::Text(FirmwareImages.MpInfoTemplate.Bytes + 8, 8), "FW00R100");
  in_.fwRevisionText = "1.0";
  SetCfgText(TestProcedure.FWRevision, "1.0");
  ASSERT_TRUE(SaveFileForLinuxBin(in_).ok) << LastError();
  // Built with a fixed length of 8 so that the padding is compared too: "1.0" becomes three
  // characters and five blanks. The padded form must also be written back to TestProcedure.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(FirmwareImages.MpInfoTemplate.Bytes + 8), 8), "1.0     ");
  EXPECT_EQ(std::string(TestProcedure.FWRevision, 8), "1.0     ");
}

TEST_F(KitExport, TheFirstFileThatCannotBeWrittenStopsTheExport) {
  // A directory under the file's name makes opening it for writing fail. The entry inside keeps
  // the directory from being empty, so a plain remove of the path cannot clear the way either.
  fs::create_directories(Out("MPInfo4817LV.bin") / "blocker");
  const ExportStatus s = SaveFileForLinuxBin(in_);
  EXPECT_FALSE(s.ok);
  EXPECT_NE(s.failedFile.find("MPInfo4817LV.bin"), std::string::npos);
  EXPECT_EQ(LastError(), "Cannot write " + ExeFolder() + "File For Linux Tool\\MPInfo4817LV.bin");
  // These files are written after the MP info file, so their absence shows that the export stopped
  // at the first failure.
  for (const char* name : {"BootISP4817LVA1.bin", "MPISP4817LV.bin", "4817LV_ISP_Package.bin", "SeedTab_Final.bin"})
    EXPECT_FALSE(fs::exists(Out(name))) << name;
  fs::remove_all(Out("MPInfo4817LV.bin"));
}

TEST_F(KitExport, APackageThatCannotBeWrittenFailsTheExport) {
  fs::create_directories(Out("4817LV_ISP_Package_A2.bin") / "blocker");
  EXPECT_FALSE(SaveFileForLinuxBin(in_).ok);
  // I2CTable.bin is written after the packages. Its absence shows that a failed package ends the
  // export, and does not merely get reported at the end.
  EXPECT_FALSE(fs::exists(Out("I2CTable.bin")));
  fs::remove_all(Out("4817LV_ISP_Package_A2.bin"));
}

TEST_F(KitExport, RefusedWhileARunIsInProgress) {
  // The refusal has to come before any work: no image is loaded, the folder stays empty, and
  // GenLinuxBin passes the refusal on as false.
  in_.runInProgress = true;
  const ExportStatus s = SaveFileForLinuxBin(in_);
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(LastError(), kExportRefusedWhileRunning);
  EXPECT_EQ(FirmwareImages.MpispLength, 0);  // nothing loaded
  EXPECT_TRUE(fs::is_empty(Kit("File For Linux Tool")));
  EXPECT_FALSE(GenLinuxBin(in_));
}

TEST_F(KitExport, GenLinuxBinSaysSuccess) {
  ASSERT_TRUE(GenLinuxBin(in_));
  ASSERT_FALSE(RecentMessages().empty());
  EXPECT_EQ(RecentMessages().back().text, "Gen Linux Bin Success!");
}

TEST_F(KitExport, TheWindowsLightSwitchPageIsReloadedAndBuiltDuringTheLoad) {
  // Stands in for the settings page and records the calls in order, so the test can check that the
  // CSV is loaded before the page is built, once each, and that a run without RDT passes false for
  // rdt.
  struct Page : LightSwitchPageView {
    std::vector<std::string> calls;
    void LoadLightSwitchCsv() override { calls.push_back("load"); }
    bool BuildLightSwitchBin(bool rdt) override {
      calls.push_back(rdt ? "build rdt" : "build");
      return true;
    }
  } page;
  ASSERT_TRUE(SaveFileForLinuxBin(in_, &page).ok) << LastError();
  EXPECT_TRUE(page.calls.empty());  // only with UseLightSwitchPage
  SystemIni.UseLightSwitchPage = 1;
  ASSERT_TRUE(GenLinuxBin(in_, &page));
  EXPECT_EQ(page.calls, (std::vector<std::string>{"load", "build"}));
}

TEST_F(KitExport, SealedPackagesWithTheirDigestFile) {
  SystemIni.FWAuthentication = 1;
  SystemIni.SaveSHA256 = 1;
  TestProcedure.EnableFWAuth = 1;
  // Gives 32 different positions from 1 to 94. They must differ, because two digest bytes at the
  // same position would overwrite each other.
  for (int i = 0; i < 32; ++i) TestProcedure.FWAuthenticationOffset[i] = static_cast<uint8_t>(i * 3 + 1);
  exporttest::FixedRandom random;
  ASSERT_TRUE(SaveFileForLinuxBin(in_).ok) << LastError();
  // A sealed package is 0x4000 bytes longer than the plain one. The digest covers only the two
  // cores in front of that tail, which itself holds the digest bytes.
  const size_t length = kitgen::kCore0Size + kitgen::kCore1Size + 0x4000;
  for (const char* name : {"4817LV_ISP_Package_Auth.bin", "4817LV_ISP_Package_Auth_A2.bin"}) {
    EXPECT_EQ(fs::file_size(Out(name)), length) << name;
    EXPECT_EQ(ReadAll(Kit(std::string("Firmware/") + name)), OutFile(name)) << name;
    EXPECT_TRUE(DigestConfirmed(OutFile(name))) << name;
  }
  EXPECT_EQ(fs::file_size(Out("Sha256.bin")), 32u);
  // The last sealed package is the A2 one: its digest at the 32 positions.
  const std::vector<uint8_t> a2 = OutFile("4817LV_ISP_Package_Auth_A2.bin");
  const std::vector<uint8_t> sha = OutFile("Sha256.bin");
  EXPECT_EQ(exporttest::Sha(a2.data(), kitgen::kCore0Size + kitgen::kCore1Size), exporttest::Hex(sha.data(), 32));
  for (int i = 0; i < 32; ++i)
    EXPECT_EQ(a2[kitgen::kCore0Size + kitgen::kCore1Size + i * 3 + 1], sha[i]) << i;
  // The template carries the position list, so the digest bytes can be located in the tail with
  // the MP info block at hand.
  EXPECT_EQ(0, std::memcmp(FirmwareImages.MpInfoTemplate.Bytes + 4576, TestProcedure.FWAuthenticationOffset, 32));
  // Sealing replaces the plain package; the two are not written side by side.
  EXPECT_FALSE(fs::exists(Out("4817LV_ISP_Package.bin")));
}

TEST_F(KitExport, RdtRunWritesTheRdtTemplateAndPackage) {
  // ProgramRDT switches both outputs: the template gets the _RDT name, and the package is made
  // from the two RDT cores, whose sizes the fixture has set.
  TestProcedure.ProgramRDT = 1;
  ASSERT_TRUE(SaveFileForLinuxBin(in_).ok) << LastError();
  EXPECT_EQ(fs::file_size(Out("MPInfo4817LV_RDT.bin")), 8192u);
  EXPECT_FALSE(fs::exists(Out("MPInfo4817LV.bin")));
  const std::vector<uint8_t> package = OutFile("4817LV_RDT_Package.bin");
  EXPECT_EQ(package.size(), kitgen::kRdtCore0Size + kitgen::kRdtCore1Size);
  EXPECT_TRUE(DigestConfirmed(package));
  EXPECT_FALSE(fs::exists(Out("4817LV_ISP_Package.bin")));
  EXPECT_TRUE(fs::exists(Out("LsCoreBin/4817LV_RDT__Core0.bin")));
}

}  // namespace
