// The views' rows on synthetic buffers: a field's value, the description rows that follow it,
// the power-state and LBA-format groups, the log pages, erase counts, MP info, the hex dump
// and the saved text form.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "firmware/MpInfoBlock.h"
#include "inspect/IdTableRows.h"
#include "support/TestSupport.h"

namespace {

using Texts = std::vector<std::string>;

// The value of the row with this caption and the description rows right after it.
Texts RowAndDescriptions(const IdTableRows& rows, const std::string& caption) {
  // The first row with the caption wins. Description rows carry an empty caption, so the run ends
  // at the next captioned row or at the end of the table.
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].caption != caption) continue;
    Texts out{rows[i].value};
    for (size_t k = i + 1; k < rows.size() && rows[k].caption.empty(); ++k) out.push_back(rows[k].value);
    return out;
  }
  // ASSERT macros need a function returning void; this records the failure and the empty result
  // then fails the caller's comparison too.
  ADD_FAILURE() << "no row " << caption;
  return {};
}

// One field set in an otherwise zero buffer. The bytes are in buffer order, so a multi-byte value
// stands low byte first: VID 1234h is {0x34, 0x12}.
struct DecodeCase {
  const char* name;
  size_t offset;
  std::vector<uint8_t> bytes;
  const char* caption;
  Texts want;  // the field's value, then its description rows
};

TEST(IdentifyControllerRows, FieldValuesAndTheirBitRows) {
  // FRMW 14h is 0001 0100: bit 4 gives the activation row, bits 3:1 the 2 slots, and the clear bit
  // 0 a read/write slot 1. OACS 17h has bits 4, 2, 1 and 0 set, and its rows run from the highest
  // bit down. SQES splits into a high nibble for the maximum and a low one for the required size.
  // FGUID is printed from its last byte to its first, in groups of four. A text field ends at its
  // first zero byte, so a serial beginning with one is empty.
  const DecodeCase cases[] = {
      {"FRMW 14h", 260, {0x14}, "Byte 260 Firmware Updates(FRMW)",
       {"0x14", "Supports firmware activation without a reset", "Controller supports 0x2 firmware slots",
        "First firmware slot (slot 1) is read/write"}},
      {"OACS 0017h", 256, {0x17, 0x00}, "Byte 257-256 Optional Admin Command Support(OACS)",
       {"0x0017", "Supports Device Self-test command", "Supports Firmware Commit and Firmware Image Download commands",
        "Supports Format NVM command", "Supports Security Send and Security Receive commands"}},
      {"NVSCC 01h", 530, {0x01}, "Byte 530 NVM Vendor Command Configuration(NVSCC)",
       {"0x01", "All NVM Vendor Commands use the format defined in spec."}},
      {"NVSCC 00h", 530, {0x00}, "Byte 530 NVM Vendor Command Configuration(NVSCC)",
       {"0x00", "The format of all NVM Vendor Commands are vendor specific"}},
      {"SQES 66h", 512, {0x66}, "Byte 512 Submission Queue Entry Size (SQES)",
       {"0x66", "Max Submission Queue entry size = 0x6 when using NVM Command Set",
        "Required Submission Queue entry size = 0x6 when using NVM Command Set"}},
      {"IEEE OUI", 73, {0xAB, 0x1F, 0x00}, "Byte 75-73 IEEE OUI Identifier(IEEE)", {"0x00 0x1F 0xAB"}},
      {"VID 1234h", 0, {0x34, 0x12}, "Byte 1-0 PCI Vendor ID(VID)", {"0x1234"}},
      {"FGUID", 112, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
       "Byte 127-112 FRU Globally Unique Identifier (FGUID)", {"0x0F0E0D0C 0B0A0908 07060504 03020100"}},
      {"serial of 20 blanks", 4, std::vector<uint8_t>(20, ' '), "Byte 23-4 Serial Number(SN)",
       {std::string(20, ' ')}},
      {"serial beginning with a zero byte", 4, {0, 'A', 'B'}, "Byte 23-4 Serial Number(SN)", {""}},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh zero page for each case, so no bits of an earlier case can add description rows.
    std::vector<uint8_t> d(4096, 0);
    std::memcpy(d.data() + c.offset, c.bytes.data(), c.bytes.size());
    EXPECT_EQ(RowAndDescriptions(IdentifyControllerRows(d.data()), c.caption), c.want);
  }
}

TEST(IdentifyControllerRows, AllZeroDataGivesEveryGroupAndTheAlwaysRows) {
  std::vector<uint8_t> d(4096, 0);
  const IdTableRows rows = IdentifyControllerRows(d.data());
  // 53 fields, 32 x 15 power-state rows, and the ten rows that are always there.
  EXPECT_EQ(rows.size(), 53u + 32u * 15u + 10u);
  // An empty caption here means that the table ends with a description row, not with a field.
  EXPECT_EQ(rows.back().caption, "");
  // Descriptors are 32 bytes each from byte 2048, so state 31 begins at 2048 + 31 * 32 = 3040.
  const Texts psd31 = RowAndDescriptions(rows, "Byte 3071-3040 Power State 31 Descriptor(PSD31)");
  // The raw value and its 14 detail rows. This has to hold before psd31[0] is read and the first
  // element skipped below.
  ASSERT_EQ(psd31.size(), 15u);
  // A blank follows each group of four bytes, the last one included.
  EXPECT_EQ(psd31[0], "0x00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 ");
  const Texts want = {"Active Power Scale (APS): Not reported",
                      "Active Power Workload(APW): No Workload",
                      "Active Power (ACTP): 0x0000",
                      "Idle Power Scale (IPS): Not reported",
                      "Idle Power (IDLP): 0x0000",
                      "Relative Write Latency (RWL): 0x00",
                      "Relative Write Throughput (RWT): 0x00",
                      "Relative Read Latency (RRL): 0x00",
                      "Relative Read Throughput (RRT): 0x00",
                      "Exit Latency (EXLAT): 0x00000000",
                      "Entry Latency (ENLAT): 0x00000000",
                      "Controller process I/O commands in this power state",
                      "The scale of the Maximum Power field is in 0.01W",
                      "Maximum Power (MP): 0x0000"};
  EXPECT_EQ(Texts(psd31.begin() + 1, psd31.end()), want);
  // The first state has the same 15 rows: its run stops at the caption of the next descriptor.
  EXPECT_EQ(RowAndDescriptions(rows, "Byte 2079-2048 Power State 0 Descriptor(PSD0)").size(), 15u);
}

TEST(IdentifyControllerRows, PowerStateRawValueGroupsFourBytesHighestFirst) {
  uint8_t p[32];
  // Each byte holds its own index, so the printed text shows directly which byte went where; byte
  // 31 (1Fh) comes first.
  for (int j = 0; j < 32; ++j) p[j] = uint8_t(j);
  EXPECT_EQ(PowerStateRawValue(p), "0x1F1E1D1C 1B1A1918 17161514 13121110 0F0E0D0C 0B0A0908 07060504 03020100 ");
  // C5h is 1100 0101: the top two bits give 3 and the low three bits 5, and both values are
  // expected to read as Reserved.
  p[22] = 0xC5;  // scale 3, workload 5
  // Bits 0 and 1 both set: bit 0 selects the 0.0001W scale and bit 1 marks a state that does not
  // process I/O commands.
  p[3] = 3;
  IdTableRows rows;
  // Appends the detail rows alone, without the raw value, so the indexes below are one lower than
  // in a full power-state group.
  AppendPowerStateDetail(p, rows);
  EXPECT_EQ(rows[0].value, "Active Power Scale (APS): Reserved");
  EXPECT_EQ(rows[1].value, "Active Power Workload(APW): Reserved");
  EXPECT_EQ(rows[11].value, "Controller does not process I/O commands in this power state");
  EXPECT_EQ(rows[12].value, "The scale of the Maximum Power field is in 0.0001W");
}

TEST(IdentifyControllerRows, SubnqnOf256CharactersShowsThemAll) {
  std::vector<uint8_t> d(4096, 0);
  // The field is filled to its last byte with no closing zero, so the length must come from the
  // field's size. The repeating alphabet would show a shifted or shortened copy.
  for (int i = 0; i < 256; ++i) d[768 + i] = uint8_t('a' + i % 26);
  const Texts v = RowAndDescriptions(IdentifyControllerRows(d.data()),
                                     "Byte 1023-768 NVM Subsystem NVMe Qualified Name(SUBNQN)");
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0], std::string(reinterpret_cast<char*>(d.data()) + 768, 256));
}

// In the RESCAP case the literal is split after \x56 because a hex escape takes in all hex digits
// that follow: joined, the A of "All" would become part of it.
TEST(IdentifyNameSpaceRows, FieldValuesAndTheirRows) {
  // DPS 09h: bit 3 puts the protection information first and bits 2:0 give Type 1. FPI 19h has bit
  // 7 clear, so there is no support row, and bits 6:0 give 25 percent; 80h has bit 7 set and 0
  // left to format. DLFEAT 0Ah is bit 3 plus the value 2 in bits 2:0, while 07h is the reserved
  // value 7 without bit 3. In LBA format 00090000h the third byte is the exponent 9, that is
  // 512-byte blocks. NSZE shows the high four bytes first.
  const DecodeCase cases[] = {
      {"DPS 09h", 29, {0x09}, "Byte 29 End-to-end Data Protection Type Settings(DPS)",
       {"0x09", "Protection information, if enabled, is transferred as the first 8 bytes of metadata",
        "Protection information is enabled, Type 1"}},
      {"FPI 80h", 32, {0x80}, "Byte 32 Format Progress Indicator(FPI)",
       {"0x80", "Supports Format Progress Indicator defined by bits 6:0 in this field",
        "Namespace is formatted with the format specified by the FLBAS and DPS fields in the data structure"}},
      {"FPI 19h", 32, {0x19}, "Byte 32 Format Progress Indicator(FPI)",
       {"0x19", "25 percentage of the namespace that remains to be formatted"}},
      {"DLFEAT 0Ah", 33, {0x0A}, "Byte 33 Deallocate Logical Block Features (DLFEAT)",
       {"0x0A", "Supports Deallocate bit in the Write Zeros command for this namespace",
        "A deallocated logical block and its metadata all bytes set to FFh"}},
      {"DLFEAT 07h", 33, {0x07}, "Byte 33 Deallocate Logical Block Features (DLFEAT)",
       {"0x07", "A deallocated logical block and its metadata reserved"}},
      {"LBA format 00090000h", 128, {0x00, 0x00, 0x09, 0x00}, "Byte 131-128 LBA Format 0 Support(LBAF0)",
       {"0x00090000", "Relative Performance (RP): Best performance", "LBA Data Size (LBADS): 2^9 ",
        "Metadata Size (MS): 0x0000 "}},
      {"NSZE", 0, {0x00, 0x10, 0, 0, 0, 0, 0, 1}, "Byte 7-0 Namespace Size(NSZE)", {"0x01000000 00001000"}},
      {"RESCAP bit 6", 31, {0x40}, "Byte 31 Reservation Capabilities(RESCAP)",
       {"0x40", "Supports the Exclusive Access \xA1\x56" "All Registrants reservation type"}},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> d(4096, 0);
    std::memcpy(d.data() + c.offset, c.bytes.data(), c.bytes.size());
    EXPECT_EQ(RowAndDescriptions(IdentifyNameSpaceRows(d.data()), c.caption), c.want);
  }
  // Sixteen formats with three description rows each make the 48, for a total of 90 rows.
  std::vector<uint8_t> zero(4096, 0);
  // 39 fields, 48 LBA-format rows, the three value rows.
  EXPECT_EQ(IdentifyNameSpaceRows(zero.data()).size(), 39u + 48u + 3u);
  // The table ends with the last row of an LBA-format group, so no field follows the formats.
  EXPECT_EQ(IdentifyNameSpaceRows(zero.data()).back().value, "Metadata Size (MS): 0x0000 ");
}

TEST(SmartRows, HexThenDecimalWithSignedFourByteCounters) {
  struct Case {
    const char* name;
    size_t offset;
    std::vector<uint8_t> bytes;
    const char* caption;
    const char* want;
  };
  // One-, two- and four-byte fields show hex and then decimal: 0143h is 256 + 67 = 323. FFFFFFFFh
  // in a four-byte field reads as -1, while FFFFh in a two-byte field stays 65535. The 16-byte
  // counters show hex only, highest group first, so 1000 hours appear as 3E8 in the last group.
  const Case cases[] = {
      {"temperature 0143h", 1, {0x43, 0x01}, "Byte 2-1 Composite Temperature", "0x0143 (323)"},
      {"spare 64h", 3, {0x64}, "Byte 3 Available Spare", "0x64 (100)"},
      {"warning time 12Ch", 192, {0x2C, 0x01, 0, 0}, "Byte 195-192 Warning Composite Temperature Time",
       "0x0000012C (300)"},
      {"warning time FFFFFFFFh", 192, {0xFF, 0xFF, 0xFF, 0xFF}, "Byte 195-192 Warning Composite Temperature Time",
       "0xFFFFFFFF (-1)"},
      {"power-on hours 1000", 128, {0xE8, 0x03}, "Byte 143-128 Power On Hours",
       "0x00000000 00000000 00000000 000003E8"},
      {"sensor not there", 200, {0, 0}, "Byte 201-200 Temperature Sensor 1", "0x0000 (0)"},
      {"sensor 8 FFFFh", 214, {0xFF, 0xFF}, "Byte 215-214 Temperature Sensor 8", "0xFFFF (65535)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> d(512, 0);
    std::memcpy(d.data() + c.offset, c.bytes.data(), c.bytes.size());
    const IdTableRows rows = SmartRows(d.data());
    // The table has the same 25 rows whatever the values, a sensor that reads zero included.
    ASSERT_EQ(rows.size(), 25u);
    // A one-element list also checks that no description row follows the field.
    EXPECT_EQ(RowAndDescriptions(rows, c.caption), Texts{c.want});
  }
}

TEST(C6PageRows, SixtyFourBitCountersAndThePeCycle) {
  std::vector<uint8_t> d(1024, 0);
  // The low four bytes hold 1 and the high four 2, and the high half is printed first.
  const uint8_t ones[] = {1, 0, 0, 0, 2, 0, 0, 0};
  std::memcpy(d.data() + 8, ones, 8);
  std::memset(d.data() + 376, 0xFF, 8);
  // 0x0B * 256 + 0xB8 = 3000. This row shows the decimal value first and the hex in lower case,
  // the reverse of the SMART rows.
  d[624] = 0xB8, d[625] = 0x0B;
  const IdTableRows rows = C6PageRows(d.data());
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(rows[0].caption, "Reallocated Sector Count");
  EXPECT_EQ(rows[0].value, "0x00000002 00000001");
  EXPECT_EQ(RowAndDescriptions(rows, "Max Erase Count"), Texts{"0xFFFFFFFF FFFFFFFF"});
  EXPECT_EQ(rows[10].caption, "NAND Pe Cycle");
  EXPECT_EQ(rows[10].value, "3000(0x0bb8)");
}

TEST(EraseCountRows, CountsWithoutBit15AndBadBlocks) {
  std::vector<uint8_t> d(8192, 0);
  // 8005h loses bit 15 and counts as 5, the same as the plain entry. FFFFh has to be recognised
  // before that bit is dropped, or it would show as 32767 instead of a bad block.
  const uint16_t entries[] = {0x0005, 0x8005, 0xFFFF};
  for (int i = 0; i < 3; ++i) d[2 * i] = uint8_t(entries[i]), d[2 * i + 1] = uint8_t(entries[i] >> 8);
  const IdTableRows rows = EraseCountRows(d.data(), d.size(), 3);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].caption, "Block 0");
  EXPECT_EQ(rows[0].value, "5");
  EXPECT_EQ(rows[1].value, "5");
  EXPECT_EQ(rows[2].caption, "Block 2");
  EXPECT_EQ(rows[2].value, "Marked Bad or no exist");
  EXPECT_TRUE(EraseCountRows(d.data(), d.size(), 0).empty());
  // A count above the reply's 4096 entries shows the entries there are.
  const IdTableRows all = EraseCountRows(d.data(), d.size(), 60000);
  // The 8192 bytes hold 4096 two-byte entries, so the buffer's size limits the rows and not the
  // 60000 asked for.
  ASSERT_EQ(all.size(), 4096u);
  EXPECT_EQ(all.back().caption, "Block 4095");
}

TEST(HexDumpLines, SixteenBytesALineThenWhatRemains) {
  std::vector<uint8_t> d(32, 0);
  // Letters at the start and a tilde at the very end of the second line check both edges of its
  // text column; the zero bytes between them print as dots.
  d[16] = 0x41, d[17] = 0x42, d[18] = 0x43, d[31] = 0x7E;
  const std::vector<std::string> lines = HexDumpLines(d.data(), d.size());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "0010 41 42 43 00 00 00 00 00 00 00 00 00 00 00 00 7E   ABC............~");
  // 7Fh and the blank go into the text column as they are, 80h becomes a dot. A short line is not
  // filled up: its text follows three blanks after the last byte.
  const uint8_t tail[] = {0x7F, 0x80, 0x20};
  EXPECT_EQ(HexDumpLines(tail, 3), std::vector<std::string>{"0000 7F 80 20   \x7F. "});
  std::vector<uint8_t> big(8192, 0);
  const std::vector<std::string> many = HexDumpLines(big.data(), big.size());
  // 8192 / 16 = 512 lines, and the last one starts at 511 * 16 = 1FF0h.
  ASSERT_EQ(many.size(), 512u);
  EXPECT_EQ(many.back().substr(0, 4), "1FF0");
  EXPECT_TRUE(HexDumpLines(big.data(), 0).empty());
}

TEST(RowsText, SmartPageSavedAsTextMatchesTheGolden) {
  std::vector<uint8_t> d(512, 0);
  const uint8_t head[] = {0x02, 0x43, 0x01, 0x64, 0x0A, 0x03};
  std::memcpy(d.data(), head, sizeof head);
  // Writes the low n bytes of v, lowest first: put(192, 300, 4) stores 2C 01 00 00. It does not
  // check bounds, so at + n must stay within the 512 bytes.
  auto put = [&](size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) d[at + i] = uint8_t(v >> (8 * i));
  };
  put(32, 123456, 8), put(48, 654321, 8), put(128, 1000, 8), put(192, 300, 4), put(196, 0xFFFFFFFF, 4);
  put(200, 0x0143, 2);
  // Binary mode, because RowsText ends its lines with CR LF and the comparison is byte for byte.
  std::ifstream in(fktest::SourceDir() / "tests" / "inspect" / "golden" / "Smart.txt", std::ios::binary);
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(RowsText(SmartRows(d.data())), golden.str());
}

TEST(RowsText, CaptionsFilledToSeventyNineThenTheValue) {
  // Three widths: a 10-character caption gets 69 blanks, an empty one 79, and one of 90 is cut to
  // 79. No separator is added, so the value of the cut one follows directly.
  const IdTableRows rows = {{"0123456789", "v1"}, {"", "desc"}, {std::string(90, 'x'), "long"}};
  const std::string want = "0123456789" + std::string(69, ' ') + "v1\r\n" + std::string(79, ' ') + "desc\r\n" +
                           std::string(79, 'x') + "long\r\n";
  EXPECT_EQ(RowsText(rows), want);
  EXPECT_EQ(RowsText({}), "");
}

TEST(MpInfoRows, AllZeroBlock) {
  // MpInfoRows takes only the part of the block that is shown, which starts 4096 bytes into it;
  // offsets in this buffer are therefore 4096 lower than those in mpinfo.
  std::vector<uint8_t> shown(2560, 0);
  const IdTableRows rows = MpInfoRows(shown.data());
  ASSERT_EQ(rows.size(), 77u);
  // The GUID is printed as hex, so sixteen zero bytes still give 32 digits, while the text fields
  // end at their first zero and stay empty.
  const Texts want = {"No", "00", "No", "", "", std::string(32, '0'), "", "", "", "", "", "", ""};
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(rows[i].value, want[i]) << rows[i].caption;
  EXPECT_EQ(rows[12].caption, "PSID");
  EXPECT_EQ(rows[13].caption, "Driving Setting Table");
  EXPECT_EQ(rows[13].value, "0x000: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  // Rows 13 to 44 are the 32 lines of this table, 16 bytes each from 0x000 to 0x1F0. Only the
  // first has the caption, so the next table begins at row 45.
  EXPECT_EQ(rows[44].caption, "");
  EXPECT_EQ(rows[44].value.substr(0, 7), "0x1F0: ");
  EXPECT_EQ(rows[45].caption, "Flash Database");
}

TEST(MpInfoRows, FieldsOfAProducedBlock) {
  // Zeroed first, so texts copied in below without a closing zero, such as the 11 characters of
  // the part name, still end where they should.
  MpInfoBlock b{};
  b.Bytes[mpinfo::kRdtKeepResultFlag.offset] = 1;
  b.Bytes[mpinfo::kChipVersion.offset] = 0xAB;
  std::memcpy(b.At(mpinfo::kFlashPartName), "Micron_B27A", 11);
  std::memcpy(b.At(mpinfo::kPpid), "PPID0123456789ABCDEF0123456789AB", 32);
  for (int i = 0; i < 16; ++i) b.Bytes[mpinfo::kGuid.offset + i] = uint8_t(0xA0 + i);
  // The seventeenth character, X, lands just behind the 16 that the row shows; a row reading on to
  // the next zero would include it.
  std::memcpy(b.At(mpinfo::kMpispTag), "MPISP_VERSION_16X", 17);  // no zero within 16
  std::memcpy(b.At(mpinfo::kProgramVersion), "V0.1.0", 6);
  std::memcpy(b.At(mpinfo::kMsid), "MSID0123456789AB", 16);
  const uint8_t mask[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x00};
  std::memcpy(b.At(mpinfo::kPsidMask), mask, 8);
  const std::string psid = "PSID-ABCDEFGHIJKLMNOPQRSTUVWXYZ0";
  // The 8-byte mask repeats four times over the 32 bytes: the first is 'P' (50h) ^ 11h = 41h. The
  // mask's last byte is zero, so each eighth character is stored as it is.
  for (int i = 0; i < 32; ++i) b.Bytes[mpinfo::kPsid.offset + i] = uint8_t(psid[i] ^ mask[i % 8]);
  // The offsets above count from the start of the whole block, while MpInfoRows expects the shown
  // part.
  const IdTableRows rows = MpInfoRows(b.Bytes + 4096);
  EXPECT_EQ(rows[0].value, "Yes");
  EXPECT_EQ(rows[1].value, "AB");
  EXPECT_EQ(rows[3].value, "Micron_B27A");
  EXPECT_EQ(rows[4].value, "PPID0123456789ABCDEF0123456789AB");
  EXPECT_EQ(rows[5].value, "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF");
  EXPECT_EQ(rows[6].value, "MPISP_VERSION_16");
  EXPECT_EQ(rows[10].value, "V0.1.0");
  EXPECT_EQ(rows[11].value, "MSID0123456789AB");
  // The PSID is never shown whole: only its last four characters.
  EXPECT_EQ(UnmaskedPsid(b.At(mpinfo::kPsid), b.At(mpinfo::kPsidMask)), psid);
  EXPECT_EQ(rows[12].value, std::string(28, '*') + "XYZ0");
  // Goes through the whole table, since the start of the PSID must not turn up in another field's
  // row either.
  for (const IdTableRow& r : rows) EXPECT_EQ(r.value.find("PSID-"), std::string::npos);
}

TEST(MpInfoRows, PsidMaskAndLongTexts) {
  // Each PSID byte equal to its mask byte: nothing left to show.
  std::vector<uint8_t> shown(2560, 0);
  const uint32_t psid = mpinfo::kPsid.offset - 4096, mask = mpinfo::kPsidMask.offset - 4096;
  for (int i = 0; i < 8; ++i) shown[mask + i] = uint8_t(0x30 + i);
  // A byte xored with itself is zero, so the unmasked text ends at its first character and the row
  // is empty instead of 32 stars.
  for (int i = 0; i < 32; ++i) shown[psid + i] = uint8_t(0x30 + i % 8);
  EXPECT_EQ(MpInfoRows(shown.data())[12].value, "");
  EXPECT_EQ(MaskedForShowing("ABCD"), "ABCD");
  // Only what comes before the last four characters is starred: five characters give one star, and
  // four or fewer would give none.
  EXPECT_EQ(MaskedForShowing("ABCDE"), "*BCDE");
  // Texts without their zero stop at 127 characters and at the end of the part.
  std::vector<uint8_t> full(2560, 'x');
  // With no zero anywhere, each row must stop at its own limit: 32 and 16 characters for the
  // fixed-width fields, 127 for the open texts. The xor of equal bytes still leaves the PSID empty
  // here.
  const IdTableRows rows = MpInfoRows(full.data());
  EXPECT_EQ(rows[3].value, std::string(127, 'x'));
  EXPECT_EQ(rows[9].value, std::string(127, 'x'));
  EXPECT_EQ(rows[10].value, std::string(127, 'x'));
  EXPECT_EQ(rows[4].value, std::string(32, 'x'));
  EXPECT_EQ(rows[6].value, std::string(16, 'x'));
}

}  // namespace
