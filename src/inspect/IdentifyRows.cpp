// The Identify Controller and Identify Namespace views: field rows by table, and the rows
// that spell out their capability bits.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "inspect/IdTableRows.h"

namespace {

// A description row of a field: which bits it reads and how it words them.
enum class Say : uint8_t {
  WhenSet,   // `on` only when the bit is 1
  Either,    // `on` for 1, `off` for 0, always
  Value,     // always: `on` formatted with the value of the bits
  ZeroOr,    // always: `on` for 0, else `off` formatted with the value in decimal
  Pick,      // always: texts[min(value, count - 1)]
};
// The byte is an offset into the whole Identify buffer, not into the field. Bits above 7 of a
// wider field therefore name a later byte: bit 9 of the 4-byte field at 92 is byte 93, shift 1.
// One entry can't read bits that cross a byte border.
struct Describe {
  uint16_t byte;
  uint8_t shift;
  // Applied after the shift, so it is written for bits already moved down: 7 keeps three bits, 0xF
  // a nibble.
  uint8_t mask;
  Say say;
  // With Say::Value this is a printf format that takes one unsigned number; with the other kinds
  // it is added as plain text or left null.
  const char* on;
  const char* off = nullptr;
  // Only Say::Pick reads texts and count; count must then be at least 1, since the last index is
  // count - 1.
  const char* const* texts = nullptr;
  uint8_t count = 0;
};

// Text and Nqn are read the same way. Hex is the default, so most table entries leave the shape
// out.
enum class Shape : uint8_t { Hex, Text, Oui, Nqn };
// An entry without descriptions keeps the null pointer and a count of 0, and the description loop
// then runs zero times.
struct Field {
  const char* label;
  uint16_t offset;
  uint16_t size;
  Shape shape = Shape::Hex;
  const Describe* describe = nullptr;
  uint8_t describeCount = 0;
};

// The format must hold exactly one integer conversion. Results longer than 255 characters are cut.
std::string Format(const char* fmt, unsigned v) {
  char b[256];
  std::snprintf(b, sizeof b, fmt, v);
  return b;
}

// Rows come out in list order, which the tables use to put higher bits first. A clear WhenSet bit
// adds nothing, so the number of rows depends on the drive's data.
void AppendDescriptions(const uint8_t* d, const Describe* list, size_t n, IdTableRows& rows) {
  for (size_t i = 0; i < n; ++i) {
    const Describe& x = list[i];
    // For byte 260 = 0x16, shift 1 and mask 7 give 0x0B & 7 = 3, so the slot row reads 0x3.
    const unsigned v = (d[x.byte] >> x.shift) & x.mask;
    switch (x.say) {
      case Say::WhenSet:
        if (v) rows.push_back({"", x.on});
        break;
      case Say::Either: rows.push_back({"", v ? x.on : x.off}); break;
      case Say::Value: rows.push_back({"", Format(x.on, v)}); break;
      // The explicit std::string gives both arms of the conditional the same type.
      case Say::ZeroOr: rows.push_back({"", v ? Format(x.off, v) : std::string(x.on)}); break;
      // Values past the table take its last text: with count 4, a value of 6 picks texts[3].
      case Say::Pick: rows.push_back({"", x.texts[v < x.count ? v : x.count - 1]}); break;
    }
  }
}

std::string FieldValue(const uint8_t* d, const Field& f) {
  switch (f.shape) {
    case Shape::Text: return TextField(d + f.offset, f.size);
    case Shape::Nqn: return TextField(d + f.offset, f.size);
    case Shape::Oui: {
      char b[32];
      // Three separately prefixed bytes, highest offset first: 12 34 56 in the buffer shows as
      // "0x56 0x34 0x12", where HexFieldDown would give "0x563412".
      std::snprintf(b, sizeof b, "0x%.2X 0x%.2X 0x%.2X", d[f.offset + 2], d[f.offset + 1], d[f.offset]);
      return b;
    }
    // Leaves the switch for the HexFieldDown call below, which also serves as the function's final
    // return.
    case Shape::Hex: break;
  }
  return HexFieldDown(d + f.offset, f.size);
}

// Descriptions are added straight after their field's row. They have an empty caption, so their
// position alone tells which field they belong to.
void AppendFields(const uint8_t* d, const Field* fields, size_t n, IdTableRows& rows) {
  for (size_t i = 0; i < n; ++i) {
    rows.push_back({fields[i].label, FieldValue(d, fields[i])});
    AppendDescriptions(d, fields[i].describe, fields[i].describeCount, rows);
  }
}

// Expands to two initializers, the describe pointer and its count. The argument must be a real
// array, because sizeof on a pointer would give a wrong count, and the count has to fit in a
// uint8_t.
#define DESCRIBED(list) list, uint8_t(sizeof list / sizeof list[0])

// ---- Identify Controller ----------------------------------------------------------------

constexpr Describe kOaes[] = {
    {93, 1, 1, Say::WhenSet, "Supports sending Firmware Activation Notices"},
    {93, 0, 1, Say::WhenSet,
     "Supports sending Namespace Attribute Notices and associated Changed Namespace List log page"},
};
constexpr Describe kCtratt[] = {
    {96, 1, 1, Say::WhenSet,
     "Supports controller may temporarily exceed the power of a non-operational power state for executing "
     "controller initiated background operations in a non-operational power state"},
    {96, 0, 1, Say::WhenSet, "Supports 128-bit Host Identifier."},
};
// Covers the low byte of the field only; bits 8 to 15 sit in byte 257 and appear just in the hex
// value.
constexpr Describe kOacs[] = {
    {256, 7, 1, Say::WhenSet, "Supports Doorbell Buffer Config commands"},
    {256, 6, 1, Say::WhenSet, "Supports NVMe-MI Send and NVMe-MI Receive commands"},
    {256, 5, 1, Say::WhenSet, "Controller supports Directives"},
    {256, 4, 1, Say::WhenSet, "Supports Device Self-test command"},
    {256, 3, 1, Say::WhenSet, "Supports Namespace Management and Namespace Attachment commands"},
    {256, 2, 1, Say::WhenSet, "Supports Firmware Commit and Firmware Image Download commands"},
    {256, 1, 1, Say::WhenSet, "Supports Format NVM command"},
    {256, 0, 1, Say::WhenSet, "Supports Security Send and Security Receive commands"},
};
// Bits 3:1 hold the slot count and the bits on both sides are flags. 0x16 gives activation without
// a reset, 0x3 slots, and slot 1 read/write. The field adds three rows whatever its value.
constexpr Describe kFrmw[] = {
    {260, 4, 1, Say::Either, "Supports firmware activation without a reset",
     "Controller requires a reset for firmware to be activated"},
    {260, 1, 7, Say::Value, "Controller supports 0x%X firmware slots"},
    {260, 0, 1, Say::Either, "First firmware slot (slot 1) is read only", "First firmware slot (slot 1) is read/write"},
};
// Bit 2 is worded both ways, so this field has at least one description row even when the byte is
// zero.
constexpr Describe kLpa[] = {
    {261, 3, 1, Say::WhenSet, "Supports Telemetry Host-Initiated and Telemetry Controller-Initiated log page"},
    {261, 2, 1, Say::Either, "Supports extended data for Get Log Page", "Does not support extended data for Get Log Page"},
    {261, 1, 1, Say::WhenSet, "Supports Command Effects log page"},
    {261, 0, 1, Say::WhenSet, "Supports SMART/Health information log page on per namespace basis"},
};
constexpr Describe kAvscc[] = {
    {264, 0, 1, Say::Either, "All Admin Vendor Specific Commands use NVMe Standard Format",
     "All Admin Vendor Specific Commands use Vendor Specific Format"},
};
constexpr Describe kApsta[] = {{265, 0, 1, Say::WhenSet, "Supports autonomous power state transitions"}};
constexpr Describe kHctma[] = {{322, 0, 1, Say::WhenSet, "Supports host controlled thermal management"}};
constexpr Describe kSanicap[] = {
    {328, 2, 1, Say::WhenSet, "Supports Overwrite sanitize operation"},
    {328, 1, 1, Say::WhenSet, "Supports Block Erase sanitize operation"},
    {328, 0, 1, Say::WhenSet, "Supports Crypto Erase sanitize operation"},
};
// The nibbles are powers of two, as NVMe defines them, and the rows print the exponent rather than
// a byte size: 0x66 shows 0x6 twice, meaning entries of 64 bytes.
constexpr Describe kSqes[] = {
    {512, 4, 0xF, Say::Value, "Max Submission Queue entry size = 0x%X when using NVM Command Set"},
    {512, 0, 0xF, Say::Value, "Required Submission Queue entry size = 0x%X when using NVM Command Set"},
};
// Same exponent form as the submission queue: 0x44 stands for 16-byte entries.
constexpr Describe kCqes[] = {
    {513, 4, 0xF, Say::Value, "Max Completion Queue entry size = 0x%X when using NVM Command Set"},
    {513, 0, 0xF, Say::Value, "Required Completion Queue entry size = 0x%X when using NVM Command Set"},
};
// Describes bits 0 to 6 of the low byte; anything set in byte 521 is visible only in the hex
// value.
constexpr Describe kOncs[] = {
    {520, 6, 1, Say::WhenSet, "Supports Timestamp feature"},
    {520, 5, 1, Say::WhenSet, "Supports reservations"},
    {520, 4, 1, Say::WhenSet, "Supports Save/Select field in Set Feature/Get Feature command"},
    {520, 3, 1, Say::WhenSet, "Supports Write Zeroes command"},
    {520, 2, 1, Say::WhenSet, "Supports Dataset Management command"},
    {520, 1, 1, Say::WhenSet, "Supports Write Uncorrectable command"},
    {520, 0, 1, Say::WhenSet, "Supports Compare command"},
};
constexpr Describe kFuses[] = {{522, 0, 1, Say::WhenSet, "Supports Compare and Write fused operation"}};
constexpr Describe kFna[] = {
    {524, 2, 1, Say::WhenSet, "Cryptographic erase is supported"},
    {524, 1, 1, Say::WhenSet, "Cryptographic erase and user data erase will apply to all namespaces"},
    {524, 0, 1, Say::WhenSet, "Format operation applies to all namespaces"},
};
constexpr Describe kVwc[] = {{525, 0, 1, Say::WhenSet, "A volatile write cache is present."}};
constexpr Describe kNvscc[] = {
    {530, 0, 1, Say::Either, "All NVM Vendor Commands use the format defined in spec.",
     "The format of all NVM Vendor Commands are vendor specific"},
};

// Table order is row order. Each label spells out its byte range by hand, so a changed offset or
// size needs the label changed too: offset 326 with size 2 is "Byte 327-326". Ranges that have no
// entry, such as bytes 100 to 111, are not shown.
const Field kControllerFields[] = {
    {"Byte 1-0 PCI Vendor ID(VID)", 0, 2},
    {"Byte 3-2 PCI Subsystem Vendor ID(SSVID)", 2, 2},
    {"Byte 23-4 Serial Number(SN)", 4, 20, Shape::Text},
    {"Byte 63-24 Model Name(MN)", 24, 40, Shape::Text},
    {"Byte 71-64 Firmware Revision(FR)", 64, 8, Shape::Text},
    {"Byte 72 Recommended Arbitration Burst(RAB)", 72, 1},
    {"Byte 75-73 IEEE OUI Identifier(IEEE)", 73, 3, Shape::Oui},
    {"Byte 76 Multi-Path I/O and Namespace Sharing Capabilities(CMIC)", 76, 1},
    {"Byte 77 Maximum Data Transfer Size(MDTS)", 77, 1},
    {"Byte 79-78 Controller ID(CNTLID)", 78, 2},
    {"Byte 83-80 Version(VER)", 80, 4},
    {"Byte 87-84 RTD3 Resume Latency(RTD3R)", 84, 4},
    {"Byte 91-88 RTD3 Entry Latency(RTD3E)", 88, 4},
    {"Byte 95-92 Optional Asynchronous Events Supported(OAES)", 92, 4, Shape::Hex, DESCRIBED(kOaes)},
    {"Byte 99-96 Controller Attributes(CTRATT)", 96, 4, Shape::Hex, DESCRIBED(kCtratt)},
    {"Byte 127-112 FRU Globally Unique Identifier (FGUID)", 112, 16},
    {"Byte 257-256 Optional Admin Command Support(OACS)", 256, 2, Shape::Hex, DESCRIBED(kOacs)},
    {"Byte 258 Abort Command Limit(ACL)", 258, 1},
    {"Byte 259 Asynchronous Event Request Limit(AERL)", 259, 1},
    {"Byte 260 Firmware Updates(FRMW)", 260, 1, Shape::Hex, DESCRIBED(kFrmw)},
    {"Byte 261 Log Page Attributes(LPA)", 261, 1, Shape::Hex, DESCRIBED(kLpa)},
    {"Byte 262 Error Log Page Entries(ELPE)", 262, 1},
    {"Byte 263 Number of Power States Support(NPSS)", 263, 1},
    {"Byte 264 Admin Vendor Specific Command Configuration(AVSCC)", 264, 1, Shape::Hex, DESCRIBED(kAvscc)},
    {"Byte 265 Autonomous Power State Transition Attributes(APSTA)", 265, 1, Shape::Hex, DESCRIBED(kApsta)},
    {"Byte 267-266 Warning Composite Temperature Threshold(WCTEMP)", 266, 2},
    {"Byte 269-268 Critical Composite Temperature Threshold(CCTEMP)", 268, 2},
    {"Byte 271-270 Maximum Time for Firmware Activation(MTFA)", 270, 2},
    {"Byte 275-272 Host Memory Buffer Preferred Size(HMPRE)", 272, 4},
    {"Byte 279-276 Host Memory Buffer Minimum Size(HMMIN)", 276, 4},
    {"Byte 295-280 Total NVM Capacity(TNVMCAP)", 280, 16},
    {"Byte 311-296 Unallocated NVM Capacity(UNVMCAP)", 296, 16},
    {"Byte 315-312 Replay Protected Memory Block Support(RPMBS)", 312, 4},
    {"Byte 317-316 Extended Device Self-test Time (EDSTT)", 316, 2},
    {"Byte 321-320 Keep Alive Support(KAS)", 320, 2},
    {"Byte 323-322 Host Controlled Thermal Management Attributes (HCTMA)", 322, 2, Shape::Hex, DESCRIBED(kHctma)},
    {"Byte 325-324 Minimum Thermal Management Temperature (MNTMT)", 324, 2},
    {"Byte 327-326 Maximum Thermal Management Temperature (MXTMT)", 326, 2},
    {"Byte 331-328 Sanitize Capabilities (SANICAP)", 328, 4, Shape::Hex, DESCRIBED(kSanicap)},
    {"Byte 512 Submission Queue Entry Size (SQES)", 512, 1, Shape::Hex, DESCRIBED(kSqes)},
    {"Byte 513 Completion Queue Entry Size(CQES)", 513, 1, Shape::Hex, DESCRIBED(kCqes)},
    {"Byte 515-514 Maximum Outstanding Commands(MAXCMD)", 514, 2},
    {"Byte 519-516 Number of Namespaces(NN)", 516, 4},
    {"Byte 521-520 Optional NVM Command Support(ONCS)", 520, 2, Shape::Hex, DESCRIBED(kOncs)},
    {"Byte 523-522 Fused Operation Support(FUSES)", 522, 2, Shape::Hex, DESCRIBED(kFuses)},
    {"Byte 524 Format NVM Attributes(FNA)", 524, 1, Shape::Hex, DESCRIBED(kFna)},
    {"Byte 525 Volatile Write Cache(VWC)", 525, 1, Shape::Hex, DESCRIBED(kVwc)},
    {"Byte 527-526 Atomic Write Unit Normal(AWUN)", 526, 2},
    {"Byte 529-528 Atomic Write Unit Power Fail(AWUPF)", 528, 2},
    {"Byte 530 NVM Vendor Command Configuration(NVSCC)", 530, 1, Shape::Hex, DESCRIBED(kNvscc)},
    {"Byte 533-532 Atomic Compare & Write Unit(ACWU)", 532, 2},
    {"Byte 539-536 SGL Support(SGLS)", 536, 4},
    {"Byte 1023-768 NVM Subsystem NVMe Qualified Name(SUBNQN)", 768, 256, Shape::Nqn},
};
// Stops the build when an entry is added or dropped without updating the row count that the header
// also states.
static_assert(sizeof kControllerFields / sizeof kControllerFields[0] == 53);

// The descriptors fill bytes 2048 to 3071 (2048 + 32 * 32 = 3072), inside the 4096-byte Identify
// buffer.
constexpr uint32_t kPowerStates = 32, kPowerStateOffset = 2048, kPowerStateSize = 32;

// Indexed by a two-bit value, so the four entries cover each possible index with no clamp.
const char* const kPowerScale[] = {"Not reported", "0.0001W", "0.01W", "Reserved"};
// Indexed by a three-bit value that can reach 7, so the caller must clamp it to 3 first.
const char* const kWorkload[] = {"No Workload", "Workload #1", "Workload #2", "Reserved"};

// The format needs exactly one %s. The enumerator Shape::Text does not clash with this name
// because Shape is a scoped enum.
std::string Text(const char* fmt, const char* s) {
  char b[160];
  std::snprintf(b, sizeof b, fmt, s);
  return b;
}
// Takes the higher byte first, so callers pass the higher offset first to print a little-endian
// pair as one number.
std::string Hex2(const char* fmt, uint8_t hi, uint8_t lo) {
  char b[160];
  std::snprintf(b, sizeof b, fmt, hi, lo);
  return b;
}
// Prints p[3] down to p[0], turning a little-endian 4-byte value into normal reading order: 64 00
// 00 00 becomes 00000064.
std::string Hex4(const char* fmt, const uint8_t* p) {
  char b[160];
  std::snprintf(b, sizeof b, fmt, p[3], p[2], p[1], p[0]);
  return b;
}

// ---- Identify Namespace -----------------------------------------------------------------

constexpr Describe kNsfeat[] = {
    {24, 2, 1, Say::WhenSet, "Supports Deallocated or Unwritten Logical Block error for this namespace"},
    {24, 1, 1, Say::WhenSet, "NAWUN, NAWUPF and NACWU for this namespace instead of the identify controller"},
    {24, 0, 1, Say::WhenSet, "The namespace supports thin provisioning."},
};
// Only the metadata bit is spelled out; the low four bits, which select the LBA format in use, are
// left to the hex value.
constexpr Describe kFlbas[] = {
    {26, 4, 1, Say::WhenSet, "Metadata is transferred at the end of the data LBA, creating an extended data LBA"},
};
constexpr Describe kMc[] = {
    {27, 1, 1, Say::WhenSet,
     "Supports metadata being transferred as part of a separate buffer that is specified in the Metadata Pointer"},
    {27, 0, 1, Say::WhenSet, "Supports metadata being transferred as part of an extended data LBA"},
};
constexpr Describe kDpc[] = {
    {28, 4, 1, Say::WhenSet, "Supports protection information transferred as the last 8 bytes of metadata"},
    {28, 3, 1, Say::WhenSet, "Supports protection information transferred as the first 8 bytes of metadata"},
    {28, 2, 1, Say::WhenSet, "Supports Protection Information Type 3"},
    {28, 1, 1, Say::WhenSet, "Supports Protection Information Type 2"},
    {28, 0, 1, Say::WhenSet, "Supports Protection Information Type 1"},
};
// Bit 3 and the type are described separately. 0x09 gives both the first-8-bytes row and "Type 1";
// 0x00 gives the single row "not enabled".
constexpr Describe kDps[] = {
    {29, 3, 1, Say::WhenSet, "Protection information, if enabled, is transferred as the first 8 bytes of metadata"},
    {29, 0, 7, Say::ZeroOr, "Protection information is not enabled", "Protection information is enabled, Type %d"},
};
constexpr Describe kNmic[] = {
    {30, 0, 1, Say::WhenSet, "The namespace may be accessible by two or more controllers in the NVM subsystem"},
};
// The dash of four texts is the en dash of the Big5 set (A1h 56h), kept as those bytes.
constexpr Describe kRescap[] = {
    {31, 7, 1, Say::WhenSet, "Ignore Existing Key is used as defined in revision 1.3 or later of the NVMe standard"},
    {31, 6, 1, Say::WhenSet, "Supports the Exclusive Access \xA1\x56" "All Registrants reservation type"},
    {31, 5, 1, Say::WhenSet, "Supports the Write Exclusive \xA1\x56" "All Registrants reservation type"},
    {31, 4, 1, Say::WhenSet, "Supports the Exclusive Access \xA1\x56" "Registrants Only reservation type"},
    {31, 3, 1, Say::WhenSet, "Supports the Write Exclusive \xA1\x56" "Registrants Only reservation type"},
    {31, 2, 1, Say::WhenSet, "Supports the Exclusive Access reservation type"},
    {31, 1, 1, Say::WhenSet, "Supports the Write Exclusive reservation type"},
    {31, 0, 1, Say::WhenSet, "Supports the Persist Through Power Loss capability"},
};
// Bit 7 and the percentage share the byte: 0x99 gives the support row and then 0x19 = 25 percent
// remaining. A remainder of 0 selects the text for a formatted namespace instead.
constexpr Describe kFpi[] = {
    {32, 7, 1, Say::WhenSet, "Supports Format Progress Indicator defined by bits 6:0 in this field"},
    {32, 0, 0x7F, Say::ZeroOr,
     "Namespace is formatted with the format specified by the FLBAS and DPS fields in the data structure",
     "%d percentage of the namespace that remains to be formatted"},
};
// The order is the lookup key: entry n words value n of the low three bits, and the last entry
// also takes values 4 to 7.
constexpr const char* kDeallocated[] = {
    "A deallocated logical block and its metadata not reported",
    "A deallocated logical block and its metadata all bytes set to 00h",
    "A deallocated logical block and its metadata all bytes set to FFh",
    "A deallocated logical block and its metadata reserved",
};
// The Pick entry has no use for on and off, so they are null. Its count of 4 is written by hand
// and must follow the length of kDeallocated.
constexpr Describe kDlfeat[] = {
    {33, 4, 1, Say::WhenSet,
     "Guard field for deallocated logical blocks that contain protection information is set to the CRC for the "
     "value read from the deallocated logical block and its metadata"},
    {33, 3, 1, Say::WhenSet, "Supports Deallocate bit in the Write Zeros command for this namespace"},
    {33, 0, 7, Say::Pick, nullptr, nullptr, kDeallocated, 4},
};

// These 23 fields and the 16 LBA format rows make up the 39 field rows of the view. As in the
// controller table, labels, offsets and sizes must be changed together.
const Field kNamespaceFields[] = {
    {"Byte 7-0 Namespace Size(NSZE)", 0, 8},
    {"Byte 15-8 Namespace Capacity(NCAP)", 8, 8},
    {"Byte 23-16 Namespace Utilization(NUSE)", 16, 8},
    {"Byte 24 Namespace Features(NSFEAT)", 24, 1, Shape::Hex, DESCRIBED(kNsfeat)},
    {"Byte 25 Number of LBA Formats(NLBAF)", 25, 1},
    {"Byte 26 Formatted LBA Size(FLBAS)", 26, 1, Shape::Hex, DESCRIBED(kFlbas)},
    {"Byte 27 Metadata Capabilities(MC)", 27, 1, Shape::Hex, DESCRIBED(kMc)},
    {"Byte 28 End-to-end Data Protection Capabilities(DPC)", 28, 1, Shape::Hex, DESCRIBED(kDpc)},
    {"Byte 29 End-to-end Data Protection Type Settings(DPS)", 29, 1, Shape::Hex, DESCRIBED(kDps)},
    {"Byte 30 Namespace Multi-path I/O and Namespace Sharing Capabilities(NMIC)", 30, 1, Shape::Hex,
     DESCRIBED(kNmic)},
    {"Byte 31 Reservation Capabilities(RESCAP)", 31, 1, Shape::Hex, DESCRIBED(kRescap)},
    {"Byte 32 Format Progress Indicator(FPI)", 32, 1, Shape::Hex, DESCRIBED(kFpi)},
    {"Byte 33 Deallocate Logical Block Features (DLFEAT)", 33, 1, Shape::Hex, DESCRIBED(kDlfeat)},
    {"Byte 35-34 Namespace Atomic Write Unit Normal(NAWUN)", 34, 2},
    {"Byte 37-36 Namespace Atomic Write Unit Power Fail(NAWUPF)", 36, 2},
    {"Byte 39-38 Namespace Atomic Compare & Write Unit(NACWU)", 38, 2},
    {"Byte 41-40 Namespace Atomic Boundary Size Normal(NABSN)", 40, 2},
    {"Byte 43-42 Namespace Atomic Boundary Offset(NABO)", 42, 2},
    {"Byte 45-44 Namespace Atomic Boundary Size Power Fail(NABSPF)", 44, 2},
    {"Byte 47-46 Namespace Optimal IO Boundary (NOIOB)", 46, 2},
    {"Byte 63-48 NVM Capacity(NVMCAP)", 48, 16},
    {"Byte 119-104 Namespace Globally Unique Identifier(NGUID)", 104, 16},
    {"Byte 127-120 IEEE Extended Unique Identifier(EUI64)", 120, 8},
};
// Sixteen 4-byte entries occupy bytes 128 to 191, straight after the last entry of the field
// table.
constexpr uint32_t kLbaFormats = 16, kLbaFormatOffset = 128;

// Indexed by the low two bits of an entry's top byte, so four texts are enough.
const char* const kPerformance[] = {"Best performance", "Better performance", "Good performance",
                                    "Degraded performance"};

}  // namespace

// Unlike HexFieldDown, this leaves a blank after the last group as well, so swapping in that
// function would change the row's text.
std::string PowerStateRawValue(const uint8_t* p) {
  std::string s = "0x";
  char b[16];
  // k is signed so that the loop can end by going below 0. The first group printed is bytes 31 to
  // 28, the last bytes 3 to 0.
  for (int k = 7; k >= 0; --k) {
    std::snprintf(b, sizeof b, "%.2X%.2X%.2X%.2X ", p[4 * k + 3], p[4 * k + 2], p[4 * k + 1], p[4 * k]);
    s += b;
  }
  return s;
}

// Adds 14 rows for any input, walking the descriptor from byte 22 down to byte 0. The captions are
// empty because the raw row above them names the power state.
void AppendPowerStateDetail(const uint8_t* p, IdTableRows& rows) {
  auto add = [&rows](std::string s) { rows.push_back({"", std::move(s)}); };
  // The top two bits of byte 22 are the scale and the low three the workload: 0x81 gives scale 2,
  // "0.01W", and "Workload #1".
  add(Text("Active Power Scale (APS): %s", kPowerScale[p[22] >> 6]));
  // Values 4 to 7 are clamped to 3, "Reserved", since the table ends there. The masked byte is an
  // int like the literal 3, which lets std::min deduce one type.
  add(Text("Active Power Workload(APW): %s", kWorkload[std::min(p[22] & 7, 3)]));
  add(Hex2("Active Power (ACTP): 0x%.2X%.2X", p[21], p[20]));
  add(Text("Idle Power Scale (IPS): %s", kPowerScale[p[18] >> 6]));
  add(Hex2("Idle Power (IDLP): 0x%.2X%.2X", p[17], p[16]));
  // Only the low five bits of these four bytes carry the value; the mask drops the rest, so 0xE2
  // shows as 0x02.
  add(Format("Relative Write Latency (RWL): 0x%.2X", p[15] & 0x1F));
  add(Format("Relative Write Throughput (RWT): 0x%.2X", p[14] & 0x1F));
  add(Format("Relative Read Latency (RRL): 0x%.2X", p[13] & 0x1F));
  add(Format("Relative Read Throughput (RRT): 0x%.2X", p[12] & 0x1F));
  // p + 8 makes Hex4 print bytes 11 to 8; the entry latency below uses bytes 7 to 4 the same way.
  add(Hex4("Exit Latency (EXLAT): 0x%.2X%.2X%.2X%.2X", p + 8));
  add(Hex4("Entry Latency (ENLAT): 0x%.2X%.2X%.2X%.2X", p + 4));
  // Bit 1 of byte 3 marks a state that handles no I/O, so the "does not" text belongs to the set
  // bit.
  add((p[3] & 2) ? "Controller does not process I/O commands in this power state"
                 : "Controller process I/O commands in this power state");
  // This scale is needed to read the raw Maximum Power row that follows: 0x0320 is 800, which
  // means 8 W at 0.01W but 0.08 W at 0.0001W.
  add((p[3] & 1) ? "The scale of the Maximum Power field is in 0.0001W"
                 : "The scale of the Maximum Power field is in 0.01W");
  add(Hex2("Maximum Power (MP): 0x%.2X%.2X", p[1], p[0]));
}

// Needs the whole Identify buffer: the field table reads bytes 0 to 1023 and the power states go
// on to byte 3071.
IdTableRows IdentifyControllerRows(const uint8_t* d) {
  IdTableRows rows;
  // Enough to avoid regrowth: 53 fields, 32 * 15 = 480 power-state rows and at most 42 description
  // rows make 575.
  rows.reserve(600);
  AppendFields(d, kControllerFields, sizeof kControllerFields / sizeof kControllerFields[0], rows);
  char label[96];
  // Lists all 32 descriptors, whatever number of power states the drive reports in byte 263.
  for (uint32_t i = 0; i < kPowerStates; ++i) {
    // State 5 starts at 2048 + 32 * 5 = 2208, so its label reads "Byte 2239-2208".
    const uint32_t at = kPowerStateOffset + kPowerStateSize * i;
    std::snprintf(label, sizeof label, "Byte %u-%u Power State %u Descriptor(PSD%u)", at + 31, at, i, i);
    rows.push_back({label, PowerStateRawValue(d + at)});
    AppendPowerStateDetail(d + at, rows);
  }
  return rows;
}

// Reads one little-endian 4-byte entry from its top byte down: performance, data size, then the
// two metadata bytes.
void AppendLbaFormatDetail(const uint8_t* e, IdTableRows& rows) {
  rows.push_back({"", Text("Relative Performance (RP): %s", kPerformance[e[3] & 3])});
  // The byte is an exponent and is shown as one: 9 reads "2^9", a 512-byte block, and 12 means
  // 4096 bytes.
  rows.push_back({"", Format("LBA Data Size (LBADS): 2^%d ", e[2])});
  rows.push_back({"", Hex2("Metadata Size (MS): 0x%.2X%.2X ", e[1], e[0])});
}

// The buffer must hold at least the 192 bytes that the field table and the LBA formats cover.
IdTableRows IdentifyNameSpaceRows(const uint8_t* d) {
  IdTableRows rows;
  AppendFields(d, kNamespaceFields, sizeof kNamespaceFields / sizeof kNamespaceFields[0], rows);
  char label[80];
  // Shows all 16 entries without looking at the format count in byte 25, so the row layout stays
  // the same from drive to drive.
  for (uint32_t n = 0; n < kLbaFormats; ++n) {
    const uint32_t at = kLbaFormatOffset + 4 * n;
    std::snprintf(label, sizeof label, "Byte %u-%u LBA Format %u Support(LBAF%u)", at + 3, at, n, n);
    // With a size of 4 HexFieldDown adds no blanks, so the value is "0x" and eight digits.
    rows.push_back({label, HexFieldDown(d + at, 4)});
    AppendLbaFormatDetail(d + at, rows);
  }
  return rows;
}
