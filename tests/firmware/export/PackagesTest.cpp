/*
 * Checks the package writers on small synthetic cores, without the rest of the export. The fixture
 * writes the core images into a program folder and sets the global sizes and the template's CID
 * page; the tests then add variants, switch on sealing or damage an input, and compare the files
 * with packages put together here. Run-time packages are core1 followed by a core0 that carries
 * flash information and the CID page. RDT packages join their cores unpatched, with an optional
 * BIST laid over the end of core0.
 */
#include <gtest/gtest.h>

#include "ExportFixture.h"
#include "firmware/FirmwareLoader.h"
#include "firmware/IspAuthentication.h"
#include "firmware/LinuxPackages.h"

namespace {

using namespace exporttest;

// Core0 must be longer than 0x10000, because the CID page is placed that far before its end. With
// 0x20000 the page lies at 0x10000 in core0, which is 0x8000 + 0x10000 = 0x18000 in the package.
constexpr int32_t kC0 = 0x20000;
constexpr int32_t kC1 = 0x8000;
constexpr char kFlash[] = "Micron_B16A_256Gb_TLC";

// A program folder holding synthetic cores (plain, A1, A2) and the template's CID page.
class PackageTest : public ProgramFolderTest {
 protected:
  void SetUp() override {
    ProgramFolderTest::SetUp();
    // The writers take the expected lengths from these globals, so a test that makes an image of
    // another length has to set the matching entry as well.
    FwImageSizes[kFwCore0] = kC0;
    FwImageSizes[kFwCore1] = kC1;
    FwImageSizes[kFwRdtCore0] = 0;
    FwImageSizes[kFwRdtCore1] = 0;
    std::memset(static_cast<void*>(&FirmwareImages.MpInfoTemplate), 0, sizeof FirmwareImages.MpInfoTemplate);
    // A changing byte pattern, so that a page copied to a shifted place or left at the 0x11 bytes
    // given to the synthetic core0 makes the comparison fail.
    for (size_t i = 0; i < 4096; ++i) FirmwareImages.LightSwitchBin()[i] = static_cast<uint8_t>(i * 7 + 3);
    // Kept as a member because the expected packages start with exactly these bytes; core1 is not
    // patched.
    core1_ = kitgen::MakeImage("ISP_CORE1", "FW00R100", "", kC1);
    WriteAll(Path("Firmware/ISP4817LV_core1.bin"), core1_);
    WriteAll(Path("Firmware/ISP4817LV_core0.bin"), Core0("ISP_CORE0"));
  }

  static std::vector<uint8_t> Core0(const std::string& kind, uint32_t size = kC0) {
    return kitgen::MakeCore0(kind, "FW00R100", "", size, std::vector<uint8_t>(4096, 0x11));
  }
  // The core0 the drives get: flash information and the template's CID page.
  static std::vector<uint8_t> Prepared(std::vector<uint8_t> core0) {
    // The parameter is a copy, so the caller's image stays as it is on disk and can be prepared
    // again for another expected file.
    UpdatePS4FlashInfo(kFlash, core0.data(), static_cast<int32_t>(core0.size()));
    // The same place as in the product: 0x10000 bytes before the end, whatever the length of the
    // core0.
    std::memcpy(core0.data() + core0.size() - 0x10000, FirmwareImages.LightSwitchBin(), 4096);
    return core0;
  }
  std::vector<uint8_t> Package(const std::vector<uint8_t>& core0) const {
    std::vector<uint8_t> p = core1_;
    const std::vector<uint8_t> c = Prepared(core0);
    p.insert(p.end(), c.begin(), c.end());
    return p;
  }
  // A sealed package: the package, then the block whose 32 positions hold the digest of
  // the package (no random filler), then zeros to c0 + c1 + 0x4000.
  std::vector<uint8_t> Sealed(const std::vector<uint8_t>& core0) const {
    std::vector<uint8_t> p = Package(core0);
    uint8_t digest[32];
    // The digest is taken while p holds just core1 and core0. Adding the block first would change
    // the range and give another digest.
    sha256::Portable(p.data(), p.size(), digest);
    // 256 bytes, because the offsets are single bytes and can reach 255.
    std::vector<uint8_t> block(256, 0);
    for (int i = 0; i < 32; ++i) block[TestProcedure.FWAuthenticationOffset[i]] = digest[i];
    p.insert(p.end(), block.begin(), block.end());
    // Grows the package to 0x20000 + 0x8000 + 0x4000 = 0x2C000 bytes; resize fills the new part
    // with zeros.
    p.resize(kC0 + kC1 + 0x4000, 0);
    return p;
  }
  std::vector<uint8_t> Ls(const std::string& name) const { return ReadAll(Export("LsCoreBin/" + name)); }

  std::vector<uint8_t> core1_;
};

struct MatrixCase {
  // a1 and a2 say which variant files lie beside the plain core0, which is present in every case;
  // auth asks for sealed packages.
  const char* name;
  bool a1, a2, auth;
};

class PackageMatrix : public PackageTest, public ::testing::WithParamInterface<MatrixCase> {};

TEST_P(PackageMatrix, WritesThePackagesOfEachDriveKind) {
  const MatrixCase& c = GetParam();
  const std::vector<uint8_t> plain = Core0("ISP_CORE0"), a1 = Core0("ISP_CORE0_A1"), a2 = Core0("ISP_CORE0_A2");
  if (c.a1) WriteAll(Path("Firmware/ISP4817LV_core0_A1.bin"), a1);
  if (c.a2) WriteAll(Path("Firmware/ISP4817LV_core0_A2.bin"), a2);
  if (c.auth) {
    SystemIni.FWAuthentication = 1;
    // Leaves the bytes between the digest positions at zero. With random filler the block could
    // not be compared byte for byte.
    SystemIni.NoRandomAuthentication = 1;
    TestProcedure.EnableFWAuth = 1;
    // Positions run down from 255 to 100 in steps of 5: all different, in reverse order, and
    // including the last byte of the block.
    for (int i = 0; i < 32; ++i) TestProcedure.FWAuthenticationOffset[i] = static_cast<uint8_t>(255 - i * 5);
  }

  const ExportStatus s = SaveIspBinForLinux(kFlash);
  ASSERT_TRUE(s.ok) << s.message;
  EXPECT_TRUE(Errors().empty()) << LastError();

  // Which core0 serves which kind: a variant serves its own kind, the plain image the other.
  const std::vector<uint8_t>& forA1 = (c.a1 && !c.a2) ? a1 : plain;
  // If both variants are present, A2 drives get the A2 image and A1 drives the plain one; the A1
  // file then serves nobody.
  const std::vector<uint8_t>& forA2 = c.a2 ? a2 : plain;

  if (c.auth) {
    const std::vector<uint8_t> sealedA1 = Sealed(forA1), sealedA2 = Sealed(forA2);
    EXPECT_TRUE(ReadAll(Export("4817LV_ISP_Package_Auth.bin")) == sealedA1);
    EXPECT_TRUE(ReadAll(Export("4817LV_ISP_Package_Auth_A2.bin")) == sealedA2);
    EXPECT_TRUE(File("Firmware/4817LV_ISP_Package_Auth.bin") == sealedA1);
    EXPECT_TRUE(File("Firmware/4817LV_ISP_Package_Auth_A2.bin") == sealedA2);
    EXPECT_FALSE(fs::exists(Export("4817LV_ISP_Package.bin")));
    EXPECT_FALSE(fs::exists(Export("4817LV_ISP_Package_A2.bin")));
    // Sealed output leaves out the separate core files too, so not even their folder is created.
    EXPECT_FALSE(fs::exists(Export("LsCoreBin")));
    for (const char* name : {"4817LV_ISP_Package_Auth.bin", "4817LV_ISP_Package_Auth_A2.bin"}) {
      const std::vector<uint8_t> f = ReadAll(Export(name));
      EXPECT_TRUE(DigestConfirmed(f)) << name;
      // Never an empty core0: the core0 part carries its image.
      EXPECT_EQ(f[kC1 + 768], 'F') << name;
    }
    // The checks below expect the plain packages and core files, which a sealed run does not
    // write.
    return;
  }

  const std::vector<uint8_t> pkgA1 = Package(forA1), pkgA2 = Package(forA2);
  EXPECT_TRUE(ReadAll(Export("4817LV_ISP_Package.bin")) == pkgA1);
  EXPECT_TRUE(ReadAll(Export("4817LV_ISP_Package_A2.bin")) == pkgA2);
  EXPECT_TRUE(DigestConfirmed(ReadAll(Export("4817LV_ISP_Package.bin"))));
  EXPECT_TRUE(DigestConfirmed(ReadAll(Export("4817LV_ISP_Package_A2.bin"))));
  // Without any variant the core files for A1 drives are named _A1. As soon as either variant
  // exists they lose the suffix, while those for A2 drives are named _A2 in both situations.
  const std::string a1Suffix = (c.a1 || c.a2) ? "" : "_A1";
  EXPECT_EQ(Ls("4817LV_ISP_Core1" + a1Suffix + ".bin"), core1_);
  EXPECT_TRUE(Ls("4817LV_ISP_Core0" + a1Suffix + ".bin") == Prepared(forA1));
  EXPECT_EQ(Ls("4817LV_ISP_Core1_A2.bin"), core1_);
  EXPECT_TRUE(Ls("4817LV_ISP_Core0_A2.bin") == Prepared(forA2));
  EXPECT_TRUE(DigestConfirmed(Ls("4817LV_ISP_Core1_A2.bin")));
  EXPECT_EQ(fs::exists(Export("LsCoreBin/4817LV_ISP_Core0_A1.bin")), !(c.a1 || c.a2));
  EXPECT_FALSE(fs::exists(Export("4817LV_ISP_Package_Auth.bin")));
}

// The three flags give eight combinations, and all of them are listed, since the choice of core0
// and the sealing must work independently of each other.
INSTANTIATE_TEST_SUITE_P(Matrix, PackageMatrix,
                         ::testing::Values(MatrixCase{"NoVariant", false, false, false},
                                           MatrixCase{"A1", true, false, false}, MatrixCase{"A2", false, true, false},
                                           MatrixCase{"Both", true, true, false},
                                           MatrixCase{"NoVariantSealed", false, false, true},
                                           MatrixCase{"A1Sealed", true, false, true},
                                           MatrixCase{"A2Sealed", false, true, true},
                                           MatrixCase{"BothSealed", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PackageTest, AnEmptyVariantFileCountsAsAbsent) {
  // Zero bytes must give the same result as no file: the core file keeps its _A1 name, and both
  // drive kinds receive the plain core0, so their packages are equal.
  WriteAll(Path("Firmware/ISP4817LV_core0_A1.bin"), {});
  ASSERT_TRUE(SaveIspBinForLinux(kFlash).ok) << LastError();
  EXPECT_TRUE(fs::exists(Export("LsCoreBin/4817LV_ISP_Core0_A1.bin")));
  EXPECT_EQ(ReadAll(Export("4817LV_ISP_Package.bin")), ReadAll(Export("4817LV_ISP_Package_A2.bin")));
}

TEST_F(PackageTest, AVariantThatDoesNotFitStopsInsteadOfServingThePlainImage) {
  // 16 bytes longer than the configured core0. Falling back to the plain image here would give A2
  // drives the wrong firmware without any message.
  WriteAll(Path("Firmware/ISP4817LV_core0_A2.bin"), Core0("ISP_CORE0_A2", kC0 + 16));
  const ExportStatus s = SaveIspBinForLinux(kFlash);
  EXPECT_FALSE(s.ok);
  EXPECT_NE(s.failedFile.find("ISP4817LV_core0_A2.bin"), std::string::npos);
  EXPECT_NE(LastError().find("Cannot Open"), std::string::npos);
  // The package for A1 drives is absent as well, so the variant is examined before the first
  // package is written.
  EXPECT_FALSE(fs::exists(Export("4817LV_ISP_Package.bin")));
  EXPECT_FALSE(fs::exists(Export("4817LV_ISP_Package_A2.bin")));
}

TEST_F(PackageTest, AMissingCoreImageIsNamed) {
  // Only core0 is removed; core1 is still there, so the message has to name the right one of the
  // two files.
  fs::remove(Path("Firmware/ISP4817LV_core0.bin"));
  const ExportStatus s = SaveIspBinForLinux(kFlash);
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(LastError(), "Cannot Open " + ExeFolder() + "Firmware\\ISP4817LV_core0.bin");
}

TEST_F(PackageTest, AWriteFailureStopsBeforeTheOtherKind) {
  // A directory that is not empty stands where the file should go, so the write fails. The package
  // for A1 drives comes first, hence the one for A2 drives must not appear.
  fs::create_directories(Export("4817LV_ISP_Package.bin") / "blocker");
  const ExportStatus s = SaveIspBinForLinux(kFlash);
  EXPECT_FALSE(s.ok);
  EXPECT_NE(s.failedFile.find("4817LV_ISP_Package.bin"), std::string::npos);
  EXPECT_FALSE(fs::exists(Export("4817LV_ISP_Package_A2.bin")));
}

TEST_F(PackageTest, RdtPackageWithItsCoreFiles) {
  const std::vector<uint8_t> rdt0 = kitgen::MakeImage("ISP_RDT_CORE0", "RT00R100", "", kC0 - 0x1000);
  const std::vector<uint8_t> rdt1 = kitgen::MakeImage("ISP_RDT_CORE1", "RT00R100", "", kC1);
  WriteAll(Path("Firmware/ISP4817LV_RDT_core0.bin"), rdt0);
  WriteAll(Path("Firmware/ISP4817LV_RDT_core1.bin"), rdt1);
  // The RDT core0 is 0x1F000 bytes, shorter than the run-time core0, and the configured size has
  // to say so.
  FwImageSizes[kFwRdtCore0] = kC0 - 0x1000;
  ASSERT_TRUE(SaveRDTBinForLinux().ok) << LastError();
  // The expected package is the two files joined as they are, core1 first: neither flash
  // information nor a CID page is written into an RDT core0.
  std::vector<uint8_t> want = rdt1;
  want.insert(want.end(), rdt0.begin(), rdt0.end());
  const std::vector<uint8_t> package = ReadAll(Export("4817LV_RDT_Package.bin"));
  EXPECT_TRUE(package == want);
  EXPECT_TRUE(DigestConfirmed(package));
  EXPECT_EQ(Ls("4817LV_RDT__Core1.bin"), rdt1);
  EXPECT_EQ(Ls("4817LV_RDT__Core0.bin"), rdt0);
  EXPECT_FALSE(fs::exists(Export("WD_BIST.bin")));
}

// The RDT core0 is read into a buffer of the run-time core0's length.
TEST_F(PackageTest, RdtCore0LongerThanTheRunTimeCore0GivesNoPackage) {
  WriteAll(Path("Firmware/ISP4817LV_RDT_core1.bin"), kitgen::MakeImage("ISP_RDT_CORE1", "RT00R100", "", kC1));
  const std::string core0Path = ExeFolder() + "Firmware\\ISP4817LV_RDT_core0.bin";
  // The limit is inclusive: 0x20000 bytes fit exactly, one byte more is refused. In the refused
  // cases the configured size matches the file, so it is the run-time length that decides.
  struct Case { uint32_t length; bool ok; } cases[] = {{kC0, true}, {kC0 + 1, false}, {0x30000, false}};
  for (const auto& c : cases) {
    // Removes the package of the round before; otherwise the first, successful case would make the
    // later existence checks meaningless.
    fs::remove(Export("4817LV_RDT_Package.bin"));
    WriteAll(Path("Firmware/ISP4817LV_RDT_core0.bin"), kitgen::MakeImage("ISP_RDT_CORE0", "RT00R100", "", c.length));
    FwImageSizes[kFwRdtCore0] = static_cast<int32_t>(c.length);
    const ExportStatus s = SaveRDTBinForLinux();
    EXPECT_EQ(s.ok, c.ok) << c.length;
    EXPECT_EQ(fs::exists(Export("4817LV_RDT_Package.bin")), c.ok) << c.length;
    if (!c.ok) {
      EXPECT_EQ(LastError(), "Cannot Open " + core0Path) << c.length;
    }
  }
}

TEST_F(PackageTest, RdtPackageCarriesTheBistOverCore0) {
  const std::vector<uint8_t> rdt0 = kitgen::MakeImage("ISP_RDT_CORE0", "RT00R100", "", 0x70000);
  const std::vector<uint8_t> rdt1 = kitgen::MakeImage("ISP_RDT_CORE1", "RT00R100", "", kC1);
  // Longer than the part of core0 it covers, so the test can tell the portion placed in the
  // package from the complete file copied to the export folder.
  std::vector<uint8_t> bist(0x30000);
  for (size_t i = 0; i < bist.size(); ++i) bist[i] = static_cast<uint8_t>(i * 13 + 1);
  WriteAll(Path("Firmware/ISP4817LV_RDT_core0.bin"), rdt0);
  WriteAll(Path("Firmware/ISP4817LV_RDT_core1.bin"), rdt1);
  WriteAll(Path("Firmware/WD_BIST.bin"), bist);
  FwImageSizes[kFwCore0] = 0x70000;  // the RDT core0 fits the run-time core0's length
  FwImageSizes[kFwRdtCore0] = 0x70000;
  // Both the system setting and the test procedure's setting are switched on before the BIST is
  // expected in the package.
  SystemIni.ShowWDBIST = 1;
  TestProcedure.EnableWDBIST = 1;
  ASSERT_TRUE(SaveRDTBinForLinux().ok) << LastError();
  const std::vector<uint8_t> package = ReadAll(Export("4817LV_RDT_Package.bin"));
  ASSERT_EQ(package.size(), static_cast<size_t>(kC1 + 0x70000));
  EXPECT_TRUE(std::equal(rdt1.begin(), rdt1.end(), package.begin()));
  // Core0 stays untouched up to 0x60000. The remaining 0x10000 bytes, up to its end at 0x70000,
  // come from the start of the BIST, so the package does not grow.
  EXPECT_TRUE(std::equal(rdt0.begin(), rdt0.begin() + 0x60000, package.begin() + kC1));
  EXPECT_TRUE(std::equal(bist.begin(), bist.begin() + 0x10000, package.begin() + kC1 + 0x60000));
  EXPECT_EQ(ReadAll(Export("WD_BIST.bin")), bist);
  // A missing BIST stops the package.
  fs::remove(Export("4817LV_RDT_Package.bin"));
  // The settings still ask for the BIST, so a package without it must not be written; the old one
  // was removed so that its absence can be checked.
  fs::remove(Path("Firmware/WD_BIST.bin"));
  EXPECT_FALSE(SaveRDTBinForLinux().ok);
  EXPECT_EQ(LastError(), "Cannot Open " + ExeFolder() + "Firmware\\WD_BIST.bin");
  EXPECT_FALSE(fs::exists(Export("4817LV_RDT_Package.bin")));
}

}  // namespace
