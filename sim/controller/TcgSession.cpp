/*
 * Answers a StartSession packet with a SyncSession reply built in a zeroed 512-byte buffer.
 * Recognising the packet and judging its challenge are separate steps: a wrong challenge still
 * returns true with a complete reply, and only the status byte differs. No session state is kept
 * here.
 */
#include "sim/controller/TcgSession.h"

#include <cstring>

#include "sim/core/Bytes.h"

namespace sim::tcg {
namespace {

constexpr uint8_t kCall = 0xF8, kStartList = 0xF0, kEndList = 0xF1, kEndOfData = 0xF9, kShortAtom4 = 0x84;
constexpr uint8_t kUidAtom = 0xA8;
constexpr uint8_t kSessionManager[8] = {0, 0, 0, 0, 0, 0, 0, 0xFF};
constexpr uint8_t kStartSession[8] = {0, 0, 0, 0, 0, 0, 0xFF, 0x02};
constexpr uint8_t kSyncSession[8] = {0, 0, 0, 0, 0, 0, 0xFF, 0x03};
constexpr uint8_t kPsidAuthority[8] = {0, 0, 0, 9, 0, 1, 0xFF, 0x01};
constexpr uint8_t kNotAuthorized = 0x01;

}  // namespace

bool StartSessionReply(const uint8_t* sent, uint32_t length, const std::string& psid, uint32_t tperSession,
                       std::vector<uint8_t>* reply) {
  // The length test covers the furthest field read, bytes 127 to 134, so shorter packets fail
  // before any indexing.
  if (!sent || length < kAuthorityUid + 8 || sent[56] != kCall ||
      std::memcmp(sent + kMethodUid, kStartSession, 8) != 0)
    return false;
  const bool challengeOk = psid.size() == 32 && sent[89] == 0xD0 && sent[90] == 0x20 &&
                           std::memcmp(sent + kChallenge, psid.data(), 32) == 0 &&
                           std::memcmp(sent + kAuthorityUid, kPsidAuthority, 8) == 0;
  // A tiny atom holds 0 to 63 in a single byte; other tokens become host session 0.
  const uint8_t host = sent[kHostSessionArg] < 0x40 ? sent[kHostSessionArg] : 0;

  std::vector<uint8_t> r(kPacketBytes, 0);
  r[4] = uint8_t(kComId >> 8), r[5] = uint8_t(kComId);
  // The lengths nest: 40 padded token bytes plus a 12-byte header give 0x34, and 24 more give
  // 0x4C.
  PutBe32(r.data() + 16, 0x4C);  // ComPacket length
  PutBe32(r.data() + 40, 0x34);  // Packet length
  PutBe32(r.data() + 52, 0x25);  // SubPacket length (37 bytes of tokens, padded to 40)
  uint8_t* t = r.data() + 56;
  t[0] = kCall;
  t[1] = kUidAtom;
  std::memcpy(t + 2, kSessionManager, 8);
  t[10] = kUidAtom;
  std::memcpy(t + 11, kSyncSession, 8);
  t[19] = kStartList;
  t[20] = kShortAtom4;
  PutBe32(r.data() + kReplyHostSession, host);
  t[25] = kShortAtom4;
  PutBe32(r.data() + kReplyTperSession, tperSession);
  t[30] = kEndList;
  t[31] = kEndOfData;
  const uint8_t status[5] = {kStartList, challengeOk ? uint8_t(0) : kNotAuthorized, 0, 0, kEndList};
  std::memcpy(r.data() + kReplyStatus, status, sizeof status);
  *reply = std::move(r);
  return true;
}

}  // namespace sim::tcg
