/*
 * Checks how BuildMpInfo turns the exported template into the MP info block and firmware copy of a
 * single port. The fixture runs the export first, because the build loads its template from the
 * export folder, and then feeds in per-port inputs. in_port_ and the ledger live on between calls
 * of Build, so repeated calls act like successive drives of a run. The tests follow serial numbers
 * through counting, label, random and barcode sources, and check which bad settings fail one port
 * and which stop the start.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "KitExportFixture.h"
#include "firmware/CidComposer.h"
#include "firmware/MpInfoBuilder.h"

namespace {

using namespace exporttest;

constexpr char kPsid[] = "PSID0123456789ABCDEFGHIJKLMNOPQR";  // 32 characters

// The export has written the template; each test prepares ports from it.
class PortBuild : public KitExport {
 protected:
  void SetUp() override {
    KitExport::SetUp();
    // An ASSERT that fails in the base SetUp returns only from that function, so without this
    // check the export would run on a half-prepared kit.
    if (HasFatalFailure()) return;
    ExportNow();
    port_ = std::make_unique<PortFirmwareCopy>();
    in_port_.flashListText = kFlash;
    // The start ends in 9, so the very first count has to carry into the next digit: ...09 becomes
    // ...10.
    in_port_.snStart = "FK000000000000000009";
    // Each '#' marks a position that may be counted; the letters FK are fixed.
    in_port_.snMask = "FK##################";
    in_port_.ledger = &ledger_;
  }
  // Stays a void function because ASSERT_TRUE returns without a value. A test that changes a
  // setting the template depends on has to call this again, or Build works from the earlier file.
  void ExportNow() { ASSERT_TRUE(SaveFileForLinuxBin(in_).ok) << LastError(); }
  // Uses the same port_ and in_port_ on every call: the block is overwritten and snStart is moved
  // on. Copy the block first if two ports are to be compared.
  int Build(int portIndex = 0) {
    in_port_.portIndex = portIndex;
    return BuildMpInfo(*port_, FirmwareImages, TestProcedure, SystemIni, in_port_);
  }
  std::string At(uint32_t offset, size_t n) const {
    return std::string(reinterpret_cast<const char*>(port_->MpInfo.Bytes + offset), n);
  }
  MpInfoBlock Template() const {
    MpInfoBlock b{};
    // The file name follows ProgramRDT, just as in the export, so the setting must not change
    // between ExportNow and this call.
    const std::vector<uint8_t> f = OutFile(TestProcedure.ProgramRDT ? "MPInfo4817LV_RDT.bin" : "MPInfo4817LV.bin");
    std::memcpy(b.Bytes, f.data(), sizeof b.Bytes);
    return b;
  }

  std::unique_ptr<PortFirmwareCopy> port_;
  MpInfoPortInputs in_port_;
  SerialLedger ledger_;
};

TEST_F(PortBuild, FillsThePortsBlockFieldByField) {
  SystemIni.ShowSupportPSID = 1;
  in_port_.fwRevisionText = "1.2";
  in_port_.psidText = kPsid;
  in_port_.msidText = "MSID0123456789AB";
  FixedRandom random;
  const MpInfoBlock t = Template();

  ASSERT_EQ(Build(), kMpInfoReady) << LastError();
  EXPECT_EQ(in_port_.snStart, "FK000000000000000010");  // counted up for the next drive
  EXPECT_EQ(std::string(port_->SerialNumber), "FK000000000000000009");
  EXPECT_EQ(At(4608, 20), "FK000000000000000009");
  EXPECT_EQ(At(268, 20), "FK000000000000000009");
  EXPECT_EQ(At(8, 8), "1.2     ");
  EXPECT_EQ(std::string(port_->FwRevision), "1.2     ");
  // The tag is the padded 8-character revision followed by the 8 characters the core0 image
  // brings. The port's "1.2" replaces the template's FW00R100 only in the first half.
  EXPECT_EQ(std::string(port_->Core0Tag, 16), "1.2     FKCORE0T");
  const std::string nqn = "nqn.2024-03.com.fabkit:nvm-subsystem-sn-FK000000000000000009";
  EXPECT_EQ(At(6144, nqn.size()), nqn);
  EXPECT_EQ(At(6144 + nqn.size(), 256 - nqn.size()), std::string(256 - nqn.size(), '\0'));
  // The port keeps the template's flags and adds bits 0, 5 and 13, nothing else.
  EXPECT_EQ(port_->MpInfo.FieldValid(), t.FieldValid() | 0x1 | 0x20 | 0x2000);
  EXPECT_EQ(std::string(port_->Psid, 32), kPsid);
  // The port's own record pads the MSID with blanks to 32 characters. The field in the block is a
  // different matter: it must still equal the template's, as checked further down.
  EXPECT_EQ(std::string(port_->Msid, 32), std::string("MSID0123456789AB") + std::string(16, ' '));

  // PSID: eight different mask values below 128 (from the fixed source), the stored bytes
  // give the PSID back by the same XOR; bytes 8 apart share a mask byte.
  const uint8_t* mask = port_->MpInfo.At(mpinfo::kPsidMask);
  EXPECT_EQ(Hex(mask, 8), "0b482f131f16230f");
  EXPECT_EQ(std::set<uint8_t>(mask, mask + 8).size(), 8u);
  // With mask values below 128 the XOR of an ASCII character also stays below 128.
  for (int i = 0; i < 8; ++i) EXPECT_LT(mask[i], 128);
  const uint8_t* stored = port_->MpInfo.At(mpinfo::kPsid);
  // The first character 'P' is 0x50 and the first mask byte 0x0B, so 0x5B is stored. Characters 8,
  // 16 and 24 use that same mask byte.
  for (int i = 0; i < 32; ++i) ASSERT_EQ(stored[i] ^ mask[i % 8], kPsid[i]) << i;
  char recovered[32];
  RecoverPsid(port_->MpInfo, recovered);
  EXPECT_EQ(std::string(recovered, 32), kPsid);

  // What the template gave stays: model, MSID, versions, the drive setting copy.
  for (const MpInfoField& f : {mpinfo::kModelName, mpinfo::kMsid, mpinfo::kMpispTag, mpinfo::kProgramVersion,
                               mpinfo::kDriveSettingCopy, mpinfo::kFlashPartName, mpinfo::kCore0Tag})
    EXPECT_EQ(0, std::memcmp(port_->MpInfo.At(f), t.At(f), f.length)) << f.offset;

  // The port's copies: images, lengths, and the run-time firmware with the port's CID page.
  const FirmwareImageSet& s = FirmwareImages;
  EXPECT_EQ(port_->IspPackageLength, s.IspPackageLength);
  EXPECT_EQ(0, std::memcmp(port_->BootIspA1, s.BootIspA1, s.BootIspA1Length));
  EXPECT_EQ(0, std::memcmp(port_->Mpisp, s.Mpisp, s.MpispLength));
  EXPECT_EQ(port_->MpispLength, s.MpispLength);
  EXPECT_EQ(port_->SeedTableLength, s.SeedTableLength);
  const size_t cidAt = kitgen::kCore1Size + kitgen::kCore0Size - 0x10000;
  // The export put the template's CID page into the shared package. The port's copy must have its
  // own page there, since serial number and revision differ from the template.
  EXPECT_EQ(0, std::memcmp(port_->IspPackage + cidAt, port_->MpInfo.CidPage(), 4096));
  EXPECT_EQ(0, std::memcmp(port_->MinProgSpeed, TestProcedure.MinProgSpeed, 4));

  // Dump copies keep the layout and hide the PSID.
  MpInfoBlock dump = port_->MpInfo;
  // Works on a copy, so the port's block keeps its PSID. The checks before and behind the field
  // make sure that exactly these 32 bytes change.
  MaskPsidForDump(dump);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(dump.At(mpinfo::kPsid)), 32), std::string(32, '*'));
  EXPECT_EQ(0, std::memcmp(dump.Bytes, port_->MpInfo.Bytes, mpinfo::kPsid.offset));
  EXPECT_EQ(0, std::memcmp(dump.Bytes + mpinfo::kPsid.end(), port_->MpInfo.Bytes + mpinfo::kPsid.end(),
                           kMpInfoBlockSize - mpinfo::kPsid.end()));
}

TEST_F(PortBuild, ConsecutivePortsGetConsecutiveSerialsAndTheirOwnNames) {
  ASSERT_EQ(Build(0), kMpInfoReady);
  // Copied because the second Build overwrites port_->MpInfo.
  const MpInfoBlock first = port_->MpInfo;
  ASSERT_EQ(Build(1), kMpInfoReady);
  EXPECT_EQ(At(4608, 20), "FK000000000000000010");
  EXPECT_EQ(in_port_.snStart, "FK000000000000000011");
  // The qualified name ends in the serial number, so two drives must not share one.
  EXPECT_NE(0, std::memcmp(first.At(mpinfo::kNvmeQualifiedName), port_->MpInfo.At(mpinfo::kNvmeQualifiedName), 256));
}

// With the counting rule every drive the run programs (ISP or RDT) takes the next serial
// number, and the next run starts right behind the last one taken.
TEST_F(PortBuild, CountedSerialsMoveOnForIspAndForRdtRuns) {
  struct Case {
    const char* name;
    int32_t programIsp, programRdt;
  } cases[] = {{"ISP", 1, 0}, {"RDT only", 0, 1}, {"ISP and RDT", 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestProcedure.ProgramISP = c.programIsp;
    TestProcedure.ProgramRDT = c.programRdt;
    // The template's file name depends on ProgramRDT, so each case needs a fresh export before the
    // first Build.
    ExportNow();
    in_port_.rdtFlag = c.programRdt != 0;
    in_port_.snStart = "FK000000000000000009";
    // The cases hand out the same numbers again, so the record of serials already given must start
    // empty.
    ledger_ = SerialLedger{};
    std::set<std::string> given;
    for (int port = 0; port < 3; ++port) {
      ASSERT_EQ(Build(port), kMpInfoReady) << LastError();
      given.insert(std::string(port_->SerialNumber, 20));
    }
    EXPECT_EQ(std::string(port_->SerialNumber, 20), "FK000000000000000011");
    EXPECT_EQ(given.size(), 3u) << "three drives, three serial numbers";
    // Ports 0 to 2 take the numbers ending in 09, 10 and 11, which leaves 12 as the start of the
    // next run.
    EXPECT_EQ(in_port_.snStart, "FK000000000000000012");
  }
}

TEST_F(PortBuild, ATemplateOfTheWrongLengthIsRefused) {
  // One byte on either side of the required 8192. The second round reads the 8191-byte file left
  // by the first and grows it to 8193.
  for (size_t size : {8191u, 8193u}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> bytes = OutFile("MPInfo4817LV.bin");
    bytes.resize(size, 0x55);
    WriteAll(Out("MPInfo4817LV.bin"), bytes);
    ClearRecentMessages();
    EXPECT_EQ(Build(), kMpInfoPortFailed);
    EXPECT_EQ(LastError(), "Load MPINFO4817LV.bin Fail");
    const std::vector<uint8_t> zero(kMpInfoBlockSize, 0);
    // A refused template must leave a zeroed block in the port, not part of the file's bytes.
    EXPECT_EQ(0, std::memcmp(port_->MpInfo.Bytes, zero.data(), zero.size()));
  }
}

struct RuleCase {
  const char* name;
  int rule;
  int32_t snLength;
  const char* label;
  int want;
  const char* serial;  // nullptr: random; the error's words when refused
};

// Combines the prepared port with one row of the table at a time; the fixture's export runs anew
// for each row.
class SerialRules : public PortBuild, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(SerialRules, GiveThePortsSerialNumber) {
  const RuleCase& c = GetParam();
  TestProcedure.SNRULE = c.rule;
  TestProcedure.SnLength = c.snLength;
  in_port_.portLabelCaption = c.label;
  // An old serial is planted first. A refusal must leave it as it was, while a success has to
  // replace the full 20 bytes, including those behind a short serial.
  std::memcpy(port_->SerialNumber, "EARLIERDRIVE00000001", 20);
  EXPECT_EQ(Build(3), c.want) << LastError();
  if (c.want != kMpInfoReady) {
    EXPECT_NE(LastError().find(c.serial), std::string::npos) << LastError();
    EXPECT_EQ(std::string(port_->SerialNumber, 20), "EARLIERDRIVE00000001");
    return;
  }
  const std::string sn(port_->SerialNumber, 20);
  if (c.serial) {
    // Reads 20 bytes whatever the text holds, so the table spells out the trailing zeros of
    // shorter serials.
    EXPECT_EQ(sn, std::string(c.serial, 20));
  } else {
    for (int i = 0; i < c.snLength; ++i) EXPECT_TRUE(std::isupper(sn[i]) || std::isdigit(sn[i])) << sn;
    EXPECT_EQ(sn.substr(c.snLength), std::string(20 - c.snLength, '\0'));
  }
}

// Rule 0 counts, 1 keeps the start number, 2 takes the text after "SN:" in the port's label, 3
// draws at random; other values stop the start. The text is cut to SnLength before its characters
// are checked: "ABCD" plus 0x1B passes with length 4. Blank to tilde (0x20 to 0x7E) is accepted.
// Positions in the message count from 1 after "SN:", so in "XY" plus 0x1B the bad one is at 3, and
// port index 3 is reported as port 4.
INSTANTIATE_TEST_SUITE_P(
    Rules, SerialRules,
    ::testing::Values(RuleCase{"Counted", 0, 12, "", kMpInfoReady, "FK0000000000\0\0\0\0\0\0\0\0"},
                      RuleCase{"NoIncrease", 1, 20, "", kMpInfoReady, "FK000000000000000009"},
                      RuleCase{"KeepFromLabel", 2, 8, "[Port4] SN:XYZ123", kMpInfoReady, "XYZ123\0\0\0\0\0\0\0\0\0\0\0\0\0\0"},
                      RuleCase{"Random", 3, 16, "", kMpInfoReady, nullptr},
                      RuleCase{"KeepBlanksAndTilde", 2, 8, "SN:A ~B  x~", kMpInfoReady, "A ~B  x~\0\0\0\0\0\0\0\0\0\0\0\0"},
                      RuleCase{"KeepCutBeforeAControlCharacter", 2, 4, "SN:ABCD\x1b", kMpInfoReady, "ABCD\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"},
                      RuleCase{"KeepRefusesAControlCharacter", 2, 8, "[Port4] SN:XY\x1b[2J", kMpInfoPortFailed,
                               "kept from the drive in port 4 holds a character that cannot be printed (code 0x1B at position 3)"},
                      RuleCase{"KeepRefusesDelete", 2, 8, "SN:XYZ\x7f", kMpInfoPortFailed, "(code 0x7F at position 4)"},
                      RuleCase{"KeepRefusesAByteAboveTilde", 2, 8, "SN:\xc3\xa9", kMpInfoPortFailed, "(code 0xC3 at position 1)"},
                      RuleCase{"UndefinedStopsTheStart", 5, 20, "", kMpInfoStopStart, "rule"},
                      RuleCase{"NegativeStopsTheStart", -1, 20, "", kMpInfoStopStart, "rule"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PortBuild, CountingUpAbideByTheMask) {
  TestProcedure.SnLength = 12;
  in_port_.snStart = "AB0000000009";
  // Only the ten '#' digits count; the carry from 9 to 10 stays inside them and leaves AB alone.
  in_port_.snMask = "XX##########";
  ASSERT_EQ(Build(), kMpInfoReady);
  EXPECT_EQ(std::string(port_->SerialNumber), "AB0000000009");
  EXPECT_EQ(in_port_.snStart, "AB0000000010");
}

TEST_F(PortBuild, AMaskThatCannotCountStopsTheStartAtTheSecondDrive) {
  in_port_.snMask = "FKXXXXXXXXXXXXXXXXXX";  // no '#': every drive would get the same serial
  // The first drive is accepted, as nothing has been repeated yet. The second would receive the
  // same number, and the message names it.
  ASSERT_EQ(Build(0), kMpInfoReady);
  EXPECT_EQ(Build(1), kMpInfoStopStart);
  EXPECT_NE(LastError().find("FK000000000000000009"), std::string::npos);
}

TEST_F(PortBuild, ARangeThatRunsOverItsEndStopsTheStart) {
  TestProcedure.SnLength = 4;
  in_port_.snStart = "AB98";
  in_port_.snMask = "AB##";
  ASSERT_EQ(Build(0), kMpInfoReady);
  ASSERT_EQ(Build(1), kMpInfoReady);  // AB99; the counter then wraps to AB00
  // The flag is raised by the Build that hands out the last number, which is still valid. Only the
  // next Build is refused, before AB00 can be given out.
  EXPECT_TRUE(ledger_.rangeUsedUp);
  EXPECT_EQ(Build(2), kMpInfoStopStart);
  EXPECT_NE(LastError().find("used up"), std::string::npos);
}

TEST_F(PortBuild, BarcodeSerialPsidAndPpid) {
  SystemIni.ShowSupportPSID = 1;
  SystemIni.EnablePPID = 1;
  ExportNow();  // the template with the PPID placeholder
  // One row per port, each with room for a terminator: 20 characters for the serial, 32 for PPID
  // and PSID. Only row 2 is filled, so Build(2) must pick its row by port index.
  char sn[12][21], ppid[12][33], psid[12][33];
  std::memset(sn, ' ', sizeof sn);
  std::memset(ppid, ' ', sizeof ppid);
  std::memset(psid, ' ', sizeof psid);
  std::memcpy(sn[2], "BC000000000000000042", 21);
  std::memcpy(ppid[2], "PP12345678", 11);
  std::memcpy(psid[2], kPsid, 33);
  in_port_.barcode = {sn, ppid, psid, true};
  ASSERT_EQ(Build(2), kMpInfoReady) << LastError();
  EXPECT_EQ(At(4608, 20), "BC000000000000000042");
  EXPECT_EQ(in_port_.snStart, "FK000000000000000009");  // the edit box is not counted
  // In this field the ten scanned characters replace the start of the placeholder and the
  // remaining 22 stay. The copy at 1216 is padded with blanks instead.
  EXPECT_EQ(At(4752, 32), std::string("PP12345678") + std::string(mpinfo::kPpidPlaceholder).substr(10));
  EXPECT_EQ(At(1216, 32), std::string("PP12345678") + std::string(22, ' '));
  EXPECT_EQ(std::string(port_->Ppid, 32), std::string("PP12345678") + std::string(22, ' '));
  EXPECT_TRUE(port_->MpInfo.FieldValid() & mpinfo::kValidPpid);
  char recovered[32];
  RecoverPsid(port_->MpInfo, recovered);
  EXPECT_EQ(std::string(recovered, 32), kPsid);
}

TEST_F(PortBuild, VendorIdGroupTakesTheEui64FromTheSerial) {
  SystemIni.ChannelFW2 = 1;
  SystemIni.Eui64ByNvme = 1;
  ExportNow();
  const MpInfoBlock t = Template();
  in_port_.vendorIdVisible = true;
  in_port_.tamselChecked = true;
  TestProcedure.SnLength = 3;
  // The serial is read as a decimal number: 291 is 0x123. The identifier is the 4-byte prefix
  // 5A1B2C3D followed by that number in four bytes, high byte first.
  in_port_.snStart = "291";
  in_port_.snMask = "###";
  in_port_.eui64BarcodePrefix = 0x5A1B2C3D;
  ASSERT_EQ(Build(), kMpInfoReady);
  EXPECT_EQ(Hex(port_->MpInfo.At(mpinfo::kEui64), 8), "5a1b2c3d00000123");
  EXPECT_EQ(port_->MpInfo.Get32(4636), t.Get32(4636));
  // Bits 2, 3 and 4 must all be set; testing the mask for nonzero would accept any one of them.
  EXPECT_TRUE((port_->MpInfo.FieldValid() & 0x1C) == 0x1C);
}

TEST_F(PortBuild, RdtPortKeepsThePackageAndChecksTheLoopCounts) {
  TestProcedure.ProgramRDT = 1;
  ExportNow();
  in_port_.rdtFlag = true;
  ASSERT_EQ(Build(), kMpInfoReady) << LastError();
  // Unlike a run-time port, an RDT port gets the package unchanged, without its own CID page
  // written over core0.
  EXPECT_EQ(0, std::memcmp(port_->IspPackage, FirmwareImages.IspPackage, FirmwareImages.IspPackageLength));

  TestProcedure.SLCLoop = 128;
  EXPECT_EQ(Build(), kMpInfoPortFailed);
  EXPECT_EQ(port_->MpInfo.Bytes[cid::kRdtSlcLoopByte], 128);  // composed, but the port is not started
  EXPECT_EQ(LastError(), "SLC/TLC RDT Loop was wrong, Please check the RDT setting");
}

}  // namespace
