// The command server's records: their layout, how a connection's bytes are cut into
// records, how a received record reads, and the texts and serial numbers it carries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "station/Tcpipu.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The length must be at least 5, since the magic and the command byte are written without a check.
// With a fill other than zero, the bytes after the command stand out from bytes that were never
// received.
std::vector<uint8_t> Record(uint8_t command, size_t length, char fill = '\0') {
  std::vector<uint8_t> r(length, uint8_t(fill));
  std::memcpy(r.data(), "dmct", 4);
  r[4] = command;
  return r;
}

TEST(TcpRecord, LayoutIsTheLineHostsOwn) {
  // "dmct" read as a little-endian 32-bit value.
  const uint8_t magic[4] = {'d', 'm', 'c', 't'};
  // Copied rather than cast, so alignment does not matter. On a little-endian machine 'd' (0x64)
  // lands in the low byte and the value is 0x74636D64.
  uint32_t v = 0;
  std::memcpy(&v, magic, 4);
  EXPECT_EQ(v, kTcpCommandMagic);
  EXPECT_EQ(sizeof(TcpCommandRecord), 2048u);
  // 1620 bytes, that is 810 two-byte units: all that is left of the record after its first 428
  // bytes.
  EXPECT_EQ(std::size(TcpCommandRecord{}.LogFileName) * 2, 2048u - 428u);
}

TEST(TcpRecord, BytesAreCutIntoRecords) {
  struct Step {
    std::vector<uint8_t> bytes;  // appended before the call
    bool silent;
    std::vector<size_t> records;  // lengths of the records this call and the following ones give
    size_t dropped;               // bytes dropped over those calls
  };
  // Joined below into 532 bytes. Its first 100 bytes also serve as the record sent in three
  // writes, whose first cut falls inside the magic.
  auto two = Record(2, 100);
  auto seven = Record(7, 432);
  std::vector<uint8_t> together(two);
  together.insert(together.end(), seven.begin(), seven.end());
  std::vector<uint8_t> big = Record(1, 2048);
  big.insert(big.end(), 10, 'x');  // beyond a full record, no magic
  // Cutting at the inner magic would give 100 and 1948 bytes instead of one record of 2048.
  std::vector<uint8_t> hiding = Record(2, 2048);
  std::memcpy(&hiding[100], "dmct\x01", 5);  // a magic inside is data
  std::vector<uint8_t> twoFull = Join(Record(2, 2048), Record(4, 2048));
  std::vector<uint8_t> fullThenShort = Join(hiding, seven);

  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"a full record at once", {{Record(1, 2048), false, {2048}, 0}}},
      {"a shorter record waits for the silence", {{Record(5, 432), false, {}, 0}, {{}, true, {432}, 0}}},
      {"a record in three writes",
       {{std::vector<uint8_t>(together.begin(), together.begin() + 2), false, {}, 0},
        {std::vector<uint8_t>(together.begin() + 2, together.begin() + 50), false, {}, 0},
        {std::vector<uint8_t>(together.begin() + 50, together.begin() + 100), true, {100}, 0}}},
      {"two short records in one write are one", {{together, false, {}, 0}, {{}, true, {532}, 0}}},
      {"a magic inside a record is data", {{hiding, false, {2048}, 0}}},
      {"two full records in one write", {{twoFull, false, {2048, 2048}, 0}}},
      {"a full record, then a shorter one", {{fullThenShort, false, {2048}, 0}, {{}, true, {432}, 0}}},
      {"bytes before a magic are dropped", {{Bytes("noise") , false, {}, 5}, {Record(3, 44), true, {44}, 0}}},
      {"a magic split at the end is kept", {{Bytes("xxdm"), false, {}, 2}, {Bytes("ct"), true, {4}, 0}}},
      {"bytes past a full record without a magic go", {{big, false, {2048}, 10}}},
      {"a lone part of a magic goes at the silence", {{Bytes("dmc"), false, {}, 0}, {{}, true, {}, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One framer for all steps of a case: what a step leaves unfinished must still be held when
    // the next one appends.
    TcpRecordFramer f;
    for (const Step& s : c.steps) {
      // A step without bytes appends nothing and only lets Next see the silence.
      f.Append(s.bytes.data(), s.bytes.size());
      std::vector<size_t> got;
      size_t dropped = 0, d = 0;
      // Next sets d on every call, also on the one that returns no record and ends the loop.
      // "xxdm" gives no record at all, so its 2 dropped bytes reach the sum only after the loop.
      while (auto r = f.Next(s.silent, &d)) {
        dropped += d;
        got.push_back(r->size());
      }
      dropped += d;
      EXPECT_EQ(got, s.records);
      EXPECT_EQ(dropped, s.dropped);
    }
    // Every case ends with nothing held, whether its last bytes were returned or dropped.
    EXPECT_EQ(f.Pending(), 0u);
  }
}

TEST(TcpRecord, ARequestReadsZeroBeyondItsBytes) {
  // The serial number starts at byte 12, so 20 bytes fill its characters 0 to 7 and leave the rest
  // to the decoder.
  auto bytes = Record(6, 20, char(0x7F));
  TcpRequest r = DecodeTcpRequest(bytes.data(), bytes.size());
  EXPECT_EQ(r.length, 20u);
  EXPECT_EQ(r.record.Command, 6);
  EXPECT_EQ(r.record.SerialNumber[7], char(0x7F));
  EXPECT_EQ(r.record.SerialNumber[8], 0) << "byte 20 was not received";
  EXPECT_TRUE(r.Answered());

  // Commands 1 to 8 are answered, tested at both edges. The bare magic reads as command 0, because
  // the missing command byte is zero; "dmcu" carries a valid command 2, so only its magic can rule
  // it out.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool answered;
  } cases[] = {
      {"command 0", Record(0, 64), false},   {"command 1", Record(1, 64), true},
      {"command 8", Record(8, 64), true},    {"command 9", Record(9, 64), false},
      {"magic only", Bytes("dmct"), false},  {"wrong magic", Bytes("dmcu\x02"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeTcpRequest(c.bytes.data(), c.bytes.size()).Answered(), c.answered);
  }
}

TEST(TcpRecord, PortFieldCountsFromOne) {
  // 1 to 12 become 0 to 11; anything else, negative values included, gives -1, which callers must
  // check before indexing.
  for (const auto& [field, index] : std::vector<std::pair<int32_t, int>>{{0, -1}, {1, 0}, {12, 11}, {13, -1}, {-1, -1}}) {
    TcpRequest r;
    r.record.Port = field;
    EXPECT_EQ(r.PortIndex(), index) << field;
  }
}

TEST(TcpRecord, TextsAreCutToTheirFieldWithTheirTerminator) {
  uint16_t field[4];
  // No unit starts as zero, so a terminator found later was written by PutTcpText.
  std::memset(field, 0xFF, sizeof field);
  PutTcpText(field, 4, "abcdef");
  EXPECT_EQ(std::vector<uint16_t>(field, field + 4), (std::vector<uint16_t>{'a', 'b', 'c', 0}));
  // Where char is signed, widening it directly would give 0xFFE9 instead of 0xE9.
  PutTcpText(field, 4, "\xE9");  // one 8-bit character, one code unit
  EXPECT_EQ(field[0], 0xE9);
  EXPECT_EQ(field[1], 0);
}

TEST(TcpRecord, SerialNumberMustBeTwentyPrintableCharacters) {
  // Each text is exactly 20 characters long, as the copy below takes 20 bytes whatever the length.
  const struct {
    const char* name;
    std::string text;
    bool usable;
  } cases[] = {
      {"twenty characters", "ABCDEFGHIJ0123456789", true},
      {"blank padded", "ABC                 ", true},
      {"zero padded", std::string("ABC") + std::string(17, '\0'), false},
      {"control character", "ABCDEFGHIJ012345678\n", false},
      {"path separators are printable, the file names take care", "../../x/          ..", true},
      {"8-bit character", "ABCDEFGHIJ012345678\xE9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No room for a terminator: the check must go by the count of 20. A blank counts as printable,
    // a zero byte does not.
    char serial[20];
    std::memcpy(serial, c.text.data(), 20);
    EXPECT_EQ(TcpSerialNumberUsable(serial), c.usable);
  }
}

TEST(TcpRecord, AllowedPeersNameAddresses) {
  FerrantServerSettings s;
  EXPECT_TRUE(FerrantPeerAllowed(s, "10.1.2.3")) << "no list: any peer, as before";
  s.allowedPeers = {"127.0.0.1", "10.0.0.5"};
  EXPECT_TRUE(FerrantPeerAllowed(s, "10.0.0.5"));
  EXPECT_FALSE(FerrantPeerAllowed(s, "10.0.0.50"));
  EXPECT_FALSE(FerrantPeerAllowed(s, ""));
}

}  // namespace
