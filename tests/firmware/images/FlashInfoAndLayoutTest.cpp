/*
 * Checks at byte level what is patched into firmware images, where the fields of the MP-info block
 * lie and what the generated kit files contain. The flash-info tests build an image in memory, let
 * UpdatePS4FlashInfo write its 16-byte record in front of a marker and compare the result with a
 * copy or with known filler. The layout tests hold the offset constants against numbers written
 * out by hand, then use the block's accessors on a cleared block. The kit tests read a generated
 * folder shared through KitFolder() and leave its files unchanged. The flash-info tests use the
 * global SystemIni without a common fixture, so each one clears it before the call.
 */
#include <gtest/gtest.h>

#include "KitFixture.h"
#include "firmware/FirmwareLoader.h"
#include "firmware/MpInfoBlock.h"

namespace {

namespace fs = std::filesystem;

// A synthetic core0: filler, the marker at `marker`, optional "BOOTISP" texts.
std::vector<uint8_t> Core0(int32_t size, int32_t marker, bool bootAt16 = false, bool bootAt4010 = false) {
  // The filler is neither 0 nor a value the record uses, so a byte written as zero can be told
  // from one left alone. The offsets are not checked against the size: a caller asking for the
  // text at 0x4010 needs an image that reaches beyond it.
  std::vector<uint8_t> image(static_cast<size_t>(size), 0xEE);
  if (marker >= 0) std::memcpy(image.data() + marker, kFlashInfoMarker, 16);
  if (bootAt16) std::memcpy(image.data() + 16, "BOOTISP", 7);
  if (bootAt4010) std::memcpy(image.data() + 0x4010, "BOOTISP", 7);
  return image;
}

struct FlashInfoCase {
  const char* name;
  const char* part;
  int32_t marker;
  bool bootAt16, bootAt4010, largeCore1;
  int recordByte0;  // -1: nothing written
  // Not looked at when recordByte0 is negative, because the test then only compares whole images.
  int recordByte2;
};
// Lets the test framework print a failing case by its name instead of dumping the bytes of the
// struct. It has to stay in the namespace of the type to be found.
void PrintTo(const FlashInfoCase& c, std::ostream* os) { *os << c.name; }

class FlashInfo : public ::testing::TestWithParam<FlashInfoCase> {};

TEST_P(FlashInfo, WritesTheRecordInFrontOfTheMarker) {
  const FlashInfoCase& c = GetParam();
  std::memset(&SystemIni, 0, sizeof SystemIni);
  // Set after the clearing. The flag swaps record bytes 4 and 5: 3 and 2 normally, 2 and 3 with a
  // large core1.
  SystemIni.LargeCore1Image = c.largeCore1;
  std::vector<uint8_t> image = Core0(0x20000, c.marker, c.bootAt16, c.bootAt4010);
  const std::vector<uint8_t> before = image;
  UpdatePS4FlashInfo(c.part, image.data(), static_cast<int32_t>(image.size()));
  if (c.recordByte0 < 0) {
    EXPECT_EQ(image, before);
    return;
  }
  // The record ends where the marker begins: for a marker at 0x8000 it covers 0x7FF0 to 0x7FFF.
  const uint8_t* r = image.data() + c.marker - 16;
  // Byte 6 and bytes 11 to 15 are expected to keep the filler, while bytes 7 to 10 must really be
  // written as zero.
  const uint8_t want[16] = {static_cast<uint8_t>(c.recordByte0), 3, static_cast<uint8_t>(c.recordByte2), 1,
                            static_cast<uint8_t>(c.largeCore1 ? 2 : 3), static_cast<uint8_t>(c.largeCore1 ? 3 : 2),
                            0xEE, 0, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(std::vector<uint8_t>(r, r + 16), std::vector<uint8_t>(want, want + 16));
  // Nothing else changes.
  for (size_t i = 0; i < image.size(); ++i) {
    // Adding 16 on the left avoids subtracting from an unsigned marker, which would wrap for a
    // small value. The assertion stops at the first wrong byte; otherwise a shifted record could
    // report thousands of them.
    if (i + 16 < static_cast<size_t>(c.marker) || i >= static_cast<size_t>(c.marker)) {
      ASSERT_EQ(image[i], before[i]) << "byte " << i;
    }
  }
}

// The rows sit on the edges of the search. A marker at 6128 counts and one 16 bytes earlier does
// not; 0x8008 is a multiple of 8 but not of 16 and is passed over; 0x1FFF0 is the last place where
// 16 bytes fit into the 0x20000 image. The "BOOTISP" text changes byte 2: Sandisk gets 7 without
// it and 5 with it.
INSTANTIATE_TEST_SUITE_P(
    Cases, FlashInfo,
    ::testing::Values(
        FlashInfoCase{"MicronAt6128", "Micron_B17A", 6128, false, false, false, 0xDA, 3},
        FlashInfoCase{"MarkerAt6112TooEarly", "Micron_B17A", 6112, false, false, false, -1, 0},
        FlashInfoCase{"UnknownMaker", "Kioxia_X", 0x8000, false, false, false, -1, 0},
        FlashInfoCase{"NoMarker", "Intel_N18A", -1, false, false, false, -1, 0},
        FlashInfoCase{"MarkerOffTheGrid", "Intel_N18A", 0x8008, false, false, false, -1, 0},
        FlashInfoCase{"SandiskBootIsp", "Sandisk_bics3", 0x8000, true, false, false, 0xA2, 5},
        FlashInfoCase{"SandiskCore", "Sandisk_bics3", 0x8000, false, false, false, 0xA2, 7},
        FlashInfoCase{"ToshibaBootAt4010", "Toshiba_bics4", 0x8000, false, true, false, 0xA2, 5},
        FlashInfoCase{"HynixLargeCore1", "Hynix_V4", 0x1FFF0, false, false, true, 0xDA, 3},
        FlashInfoCase{"SamsungBoot", "Samsung_V5", 0x8000, true, false, false, 0xDA, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FlashInfoBounds, FirstMarkerCountsAndNothingIsReadPastTheLength) {
  std::memset(&SystemIni, 0, sizeof SystemIni);
  std::vector<uint8_t> image = Core0(0x9000, 0x2000);
  // A second complete marker further on. The filler at 0x2FF0 must survive, since the search ends
  // at the first hit.
  std::memcpy(image.data() + 0x3000, kFlashInfoMarker, 16);
  UpdatePS4FlashInfo("Micron", image.data(), static_cast<int32_t>(image.size()));
  EXPECT_EQ(image[0x2000 - 16], 0xDA);
  EXPECT_EQ(image[0x3000 - 16], 0xEE);

  // A marker cut by the image's end is no marker (the buffer holds exactly `length` bytes).
  std::vector<uint8_t> cut(0x2008);
  // Only 8 of the marker's 16 bytes fit between 0x2000 and the end at 0x2008. Comparing all 16
  // there would read beyond the vector.
  std::memcpy(cut.data() + 0x2000, kFlashInfoMarker, 8);
  UpdatePS4FlashInfo("Micron", cut.data(), static_cast<int32_t>(cut.size()));
  EXPECT_EQ(cut[0x2000 - 16], 0);
  // A null image with a length above zero has to return without touching memory. There is nothing
  // to compare, so reaching the end is the check.
  UpdatePS4FlashInfo("Micron", nullptr, 100);
}

TEST(FlashInfoBounds, KitBootIspTakesTheRecordInItsTail) {
  std::memset(&SystemIni, 0, sizeof SystemIni);
  std::vector<uint8_t> boot = kitgen::MakeBootIsp("A1");
  UpdatePS4FlashInfo("Toshiba_bics4", boot.data(), static_cast<int32_t>(boot.size()));
  // The record fills the 16 bytes before the marker, so its start at 32 from the end puts the
  // marker in the last 16 bytes of the image.
  const uint8_t* r = boot.data() + kitgen::kBootIspSize - 32;
  EXPECT_EQ(r[0], 0xA2);
  EXPECT_EQ(r[2], 5);  // "BOOTISP" at 16
}

// ---- MP-info block layout ----------------------------------------------------------

struct LayoutRow {
  const char* name;
  // The constant under test; the numbers beside it are deliberately not derived from it, so moving
  // a field by accident fails its row.
  MpInfoField field;
  uint32_t offset, length;
};
void PrintTo(const LayoutRow& r, std::ostream* os) { *os << r.name; }

class MpInfoLayout : public ::testing::TestWithParam<LayoutRow> {};

TEST_P(MpInfoLayout, FieldSitsWhereTheDriveReadsIt) {
  EXPECT_EQ(GetParam().field.offset, GetParam().offset);
  EXPECT_EQ(GetParam().field.length, GetParam().length);
}

using namespace mpinfo;
// Some rows overlap by design: Eui64 and Nguid both start at 4704, and the CID PPID at 1216 lies
// inside the sections that run from 384 to 3759. Others touch without a gap: the serial number
// ends at 4628 where the valid flags begin, and the PSID ends at 5120 where the drive setting
// begins. The last field ends at 6144 + 2048 = 8192, the size of two 4096-byte pages.
INSTANTIATE_TEST_SUITE_P(
    Fields, MpInfoLayout,
    ::testing::Values(LayoutRow{"FwRevision", kFwRevision, 8, 8}, LayoutRow{"CidSerial", kCidSerialNumber, 268, 20},
                      LayoutRow{"CidModel", kCidModelName, 296, 40}, LayoutRow{"CidPpid", kCidPpid, 1216, 32},
                      LayoutRow{"CidSections", kCidSections, 384, 3376},
                      LayoutRow{"RdtKeep", kRdtKeepResultFlag, 4112, 1}, LayoutRow{"B1xMix", kB1xMixCheckFlag, 4114, 1},
                      LayoutRow{"RdtThresholds", kRdtFailThresholds, 4128, 48},
                      LayoutRow{"FlashPart", kFlashPartName, 4288, 72}, LayoutRow{"AuthOffsets", kAuthOffsets, 4576, 32},
                      LayoutRow{"Serial", kSerialNumber, 4608, 20}, LayoutRow{"FieldValid", kFieldValid, 4628, 4},
                      LayoutRow{"IdKind", kIdentifierKind, 4636, 4}, LayoutRow{"Model", kModelName, 4640, 40},
                      LayoutRow{"Oui", kIeeeOui, 4688, 3}, LayoutRow{"Eui64", kEui64, 4704, 8},
                      LayoutRow{"Nguid", kNguid, 4704, 16}, LayoutRow{"RevisionCopy", kRevisionCopy, 4720, 16},
                      LayoutRow{"PciIds", kPciIds, 4736, 12}, LayoutRow{"Ppid", kPpid, 4752, 32},
                      LayoutRow{"Guid", kGuid, 4784, 16}, LayoutRow{"ComponentId", kComponentId, 4816, 8},
                      LayoutRow{"MpispTag", kMpispTag, 4864, 16}, LayoutRow{"BootA1Tag", kBootIspA1Tag, 4880, 16},
                      LayoutRow{"BootA2Tag", kBootIspA2Tag, 4896, 16},
                      LayoutRow{"PretestVersion", kPretestLibVersion, 4912, 16},
                      LayoutRow{"ProgramVersion", kProgramVersion, 4928, 8},
                      LayoutRow{"Core0Kb", kCore0LengthKb, 4936, 4}, LayoutRow{"Core1Kb", kCore1LengthKb, 4940, 4},
                      LayoutRow{"PsidMask", kPsidMask, 4984, 8}, LayoutRow{"Core0Tag", kCore0Tag, 5056, 16},
                      LayoutRow{"Msid", kMsid, 5072, 16}, LayoutRow{"Psid", kPsid, 5088, 32},
                      LayoutRow{"DriveSetting", kDriveSettingCopy, 5120, 1024},
                      LayoutRow{"Nqn", kNvmeQualifiedName, 6144, 2048}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MpInfoBlockAccess, SectionsIdsBitsAndPlaceholders) {
  EXPECT_EQ(kCidWearSection, 384u);
  EXPECT_EQ(kCidPcieSection, 512u);
  EXPECT_EQ(kCidNvmeSection, 576u);
  EXPECT_EQ(kCidSecuritySection, 768u);
  EXPECT_EQ(kCidThermalClockSection, 896u);
  EXPECT_EQ(kCidProtectionSection, 992u);
  EXPECT_EQ(kCidVdtSection, 1280u);
  EXPECT_EQ(kCidFeatureSection, 1296u);
  EXPECT_EQ(kCidRdtSection, 3584u);
  // Both ids are two bytes wide and fill the last four bytes of the 12-byte PCI id field, which
  // ends at 4748.
  EXPECT_EQ(kNvmeVendorId, 4744u);
  EXPECT_EQ(kNvmeSubsystemVendorId, 4746u);
  // The combined mask has every bit from 0 to 16 except bit 12, so a flag moved to that bit, or
  // out of this range, shows up here.
  EXPECT_EQ(kValidSerialNumber | kValidModelName | kValidDriveIdentifier | kValidTemplateIdentity |
                kValidNvmeQualifiedName | kValidPpid | kValidGuid | kValidComponentId,
            0x1EFFFu);
  // Marking the template identity as valid must also mark the firmware revision, so its bits have
  // to be contained in the larger mask.
  EXPECT_EQ(kValidTemplateIdentity & kValidFwRevision, kValidFwRevision);
  EXPECT_EQ(std::string(kSerialPlaceholder).size(), 20u);
  EXPECT_EQ(std::string(kRdtSerialPlaceholder).size(), 19u);
  EXPECT_EQ(std::string(kPpidPlaceholder), "PPID0000000000000000000000000000");

  auto block = std::make_unique<MpInfoBlock>();
  std::memset(block->Bytes, 0, sizeof block->Bytes);
  // A bit set beforehand shows that SetFieldValid adds to the word and does not replace it: 0x4000
  // with 0x0001 gives 0x4001, and setting the same bit twice changes nothing.
  block->Set32(kFieldValid.offset, 0x4000);
  block->SetFieldValid(kValidSerialNumber);
  block->SetFieldValid(kValidSerialNumber);
  EXPECT_EQ(block->FieldValid(), 0x4001u);  // bits are only ever added
  // The word is stored with its low byte first, so 0x4001 puts 01 at 4628 and 40 at 4629.
  EXPECT_EQ(block->Bytes[4628], 0x01);
  EXPECT_EQ(block->Bytes[4629], 0x40);

  block->Fill(kSerialNumber, ' ');
  // Offers 26 letters to a field of 20. Uncut, the U would land on the first byte of the valid
  // flags, which must still hold the 0x01 set above.
  block->Put(kSerialNumber, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 26);  // cut to the field
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block->At(kSerialNumber)), 20), "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(block->Bytes[kFieldValid.offset], 0x01);  // the next field is untouched
  block->Set16(kPciVendorId, 0xFAB1);
  EXPECT_EQ(block->Bytes[4736], 0xB1);
  EXPECT_EQ(block->Get16(kPciVendorId), 0xFAB1);
  EXPECT_EQ(block->MpInfoPage() - block->CidPage(), 4096);

  // In the image set the two pages lie back to back, as the export writes them.
  EXPECT_EQ(FirmwareImages.MpInfoPage() - FirmwareImages.LightSwitchBin(), 4096);
}

// ---- The kit's generated files -----------------------------------------------------

TEST(KitFiles, ImagesCarryWhatTheStationLooksFor) {
  const fs::path kit = fwtest::KitFolder();
  size_t images = 0;
  for (const auto& e : fs::recursive_directory_iterator(kit / "Firmware")) {
    const std::string name = e.path().filename().string();
    // Position 0 makes this a test of the name's beginning, so the boot and MPISP images in the
    // same tree are left to the checks below.
    if (!e.is_regular_file() || name.rfind("ISP4817LV", 0) != 0) continue;
    const std::vector<uint8_t> img = fwtest::ReadAll(e.path());
    ++images;
    EXPECT_TRUE(kitgen::DigestValid(img)) << e.path();
    EXPECT_EQ(fwtest::Text(img.data() + kitgen::kIdentityOffset, 8), "FKIMAGE1") << e.path();
    // The image records its own length, which has to agree with the size of the file on disk.
    EXPECT_EQ(kitgen::Get32(img.data() + kitgen::kIdentityLengthOffset), img.size()) << e.path();
    if (name.find("core0") != std::string::npos) {
      const std::string rev = fwtest::Text(img.data() + kitgen::kIdentityRevisionOffset, 8);
      // The revision is stored both in the identity and in the core0 tag, and the two copies must
      // agree.
      EXPECT_EQ(fwtest::Text(img.data() + kitgen::kCore0TagOffset, 8), rev) << e.path();
      EXPECT_EQ(0, std::memcmp(img.data() + kitgen::kCore0FlashInfoMarkerOffset, kFlashInfoMarker, 16));
    }
  }
  // Without the count, a folder with no matching file would pass, because the loop would have
  // checked nothing.
  EXPECT_EQ(images, 17u * 6 + 2);
  for (const char* boot : {"Firmware/BootISP4817A1.bin", "Firmware/BootISP4817A2.bin"}) {
    const std::vector<uint8_t> img = fwtest::ReadAll(kit / boot);
    EXPECT_TRUE(kitgen::DigestValid(img));
    EXPECT_EQ(0, std::memcmp(img.data() + kitgen::kBootIspMarkOffset, "QN4817AABTAO", 12));
  }
  for (const char* mp : {"Firmware/MPISP4817.bin", "Firmware/MPISP4817_2.bin", "Firmware/WD/BiCS3/MPISP4817_WD.bin"})
    EXPECT_TRUE(kitgen::DigestValid(fwtest::ReadAll(kit / mp))) << mp;
}

TEST(KitFiles, GenerationIsDeterministicAndKeepsTheStationsEdits) {
  fktest::ScratchDir again("kit2");
  fs::create_directories(again.path() / "Config");
  // Written before the kit is generated, so that the generator meets an existing file and has to
  // leave it as it is.
  again.Write("Config/Default_LightSwitch.csv", "edited by the operator");
  std::string error;
  ASSERT_TRUE(kitgen::GenerateKit(again.path().string(), FABKIT_KIT_DIR, &error)) << error;
  EXPECT_EQ(again.Read("Config/Default_LightSwitch.csv"), "edited by the operator");
  // A second run into another folder must give the same bytes, so nothing that differs between
  // runs, such as the folder's path, may enter these files.
  for (const char* rel : {"Firmware/B27B/ISP4817LV_core0.bin", "Firmware/MPISP4817.bin", "Tables/SeedTable2304.bin",
                          "Config/Default_LightSwitch.bin", "DriveSetting/DriveSettingTable.bin"})
    EXPECT_EQ(fwtest::ReadAll(again.path() / rel), fwtest::ReadAll(fwtest::KitFolder() / rel)) << rel;
  // The kit's table, read and written back, is the file the station folder receives.
  EXPECT_EQ(fwtest::ReadAll(fwtest::KitFolder() / "Config/Default_LightSwitch.csv"),
            fwtest::ReadAll(fs::path(FABKIT_KIT_DIR) / "Config/Default_LightSwitch.csv"));
}

}  // namespace
