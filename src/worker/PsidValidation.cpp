// PSID validation over a TCG Storage session with the PSID authority.
#include "worker/PsidValidation.h"

#include <cstring>

#include "device/IdentifyLayout.h"
#include "device/QN4812.h"
#include "foundation/TextUtils.h"
#include "worker/FlowInternal.h"
#include "worker/Initzyrdisku.h"
#include "worker/PortRecord.h"

using namespace psidcheck;

namespace {

// Tokens of the method call (TCG Storage core: call, atoms, lists, names).
constexpr uint8_t kCall = 0xF8, kStartList = 0xF0, kEndList = 0xF1, kStartName = 0xF2, kEndName = 0xF3,
                  kEndOfData = 0xF9, kEndOfSession = 0xFA, kUid = 0xA8, kBytes32[] = {0xD0, 0x20};
// These UIDs are bare 8-byte values. A kUid byte has to be written before each of them, since that
// token announces a byte string of length 8.
constexpr uint8_t kSessionManager[8] = {0, 0, 0, 0, 0, 0, 0, 0xFF};
constexpr uint8_t kStartSession[8] = {0, 0, 0, 0, 0, 0, 0xFF, 0x02};
constexpr uint8_t kAdminSp[8] = {0, 0, 0x02, 0x05, 0, 0, 0, 0x01};
constexpr uint8_t kPsidAuthority[8] = {0, 0, 0, 0x09, 0, 0x01, 0xFF, 0x01};
// Used in both directions: it ends the start-session packet, and the drive's reply is compared
// with it.
constexpr uint8_t kStatusOk[5] = {kStartList, 0, 0, 0, kEndList};
constexpr uint8_t kHostSessionId = 1;

void PutBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void PutBe32(uint8_t* p, uint32_t v) {
  // Highest byte first, with shifts of 24, 16, 8 and 0, so 0x7C is stored as 00 00 00 7C.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// ComID, then the ComPacket, Packet and SubPacket lengths.
void Headers(uint8_t* p, uint32_t comPacket, uint32_t packet, uint32_t subPacket) {
  PutBe16(p + 4, kComId);
  PutBe32(p + 16, comPacket);
  PutBe32(p + 40, packet);
  PutBe32(p + 52, subPacket);
}

// Writes the bytes at `at` and moves on.
template <size_t N>
void Put(uint8_t* p, size_t& at, const uint8_t (&bytes)[N]) {
  // N comes from the array type, so the bytes copied and the advance of `at` cannot differ.
  std::memcpy(p + at, bytes, N);
  at += N;
}
void Put(uint8_t* p, size_t& at, uint8_t byte) { p[at++] = byte; }

QN4817LV* Device(InitZyrDiskThread& w) { return w.PortRec ? w.PortRec->Device : nullptr; }

int Send(QN4817LV* dev, const uint8_t* packet) {
  return dev->SecuritySend(packet, kComId, kProtocol, kPacketBytes, 0) == 0 ? kPassed : kSendFailed;
}
int Receive(QN4817LV* dev, uint8_t* reply) {
  // Clears the previous reply, so that bytes the drive does not fill are zero and cannot pass for
  // an answer.
  std::memset(reply, 0, kPacketBytes);
  return dev->SecurityReceive(reply, kComId, kProtocol, kPacketBytes, 0) == 0 ? kPassed : kReceiveFailed;
}

}  // namespace

void BuildStartSessionPacket(const char* psid, uint8_t* p) {
  std::memset(p, 0, kPacketBytes);
  // The tokens run from byte 56 to 142, which is 87 bytes (0x57). The packet length adds the
  // 12-byte SubPacket header and one byte of padding to reach 100 (0x64); the ComPacket length
  // adds the 24-byte Packet header to reach 124 (0x7C). Adding or removing a token changes all
  // three.
  Headers(p, 0x7C, 0x64, 0x57);
  size_t at = 56;
  Put(p, at, kCall);
  Put(p, at, kUid);
  Put(p, at, kSessionManager);
  Put(p, at, kUid);
  Put(p, at, kStartSession);
  Put(p, at, kStartList);
  Put(p, at, kHostSessionId);
  Put(p, at, kUid);
  Put(p, at, kAdminSp);
  Put(p, at, uint8_t{1});  // Write
  Put(p, at, kStartName);
  Put(p, at, uint8_t{0});  // host challenge
  Put(p, at, kBytes32);
  // A shorter PSID stays padded with the zeros of the memset. The position still moves on by 32,
  // because kBytes32 has already announced that length and the authority must land at kAuthority.
  std::memcpy(p + at, psid, ::strnlen(psid, kPsidLength));
  at += kPsidLength;
  Put(p, at, kEndName);
  Put(p, at, kStartName);
  Put(p, at, uint8_t{3});  // host signing authority
  Put(p, at, kUid);
  Put(p, at, kPsidAuthority);
  Put(p, at, kEndName);
  Put(p, at, kEndList);
  Put(p, at, kEndOfData);
  Put(p, at, kStatusOk);
}

void BuildEndSessionPacket(const uint8_t* tperSession, const uint8_t* hostSession, uint8_t* p) {
  std::memset(p, 0, kPacketBytes);
  // One token byte, padded to 4, plus the 12-byte SubPacket header gives 16 (0x10); 24 more for
  // the Packet header gives 40 (0x28).
  Headers(p, 0x28, 0x10, 1);
  std::memcpy(p + kTperSession, tperSession, 4);
  std::memcpy(p + kHostSession, hostSession, 4);
  p[56] = kEndOfSession;
}

std::string PsidResultText(int code, bool closing) {
  const char* text = nullptr;
  switch (code) {
    case kIdentifyFailed: text = "(%02Xh)Identify Cntrl Cmd Fail"; break;
    case kSecurityUnsupported: text = "(%02Xh)Security S/R Unsupport"; break;
    case kSendFailed: text = closing ? "(%02Xh)Close Session SECS Fail" : "(%02Xh)Start Session SECS Fail"; break;
    case kReceiveFailed: text = closing ? "(%02Xh)Close Session SECR Fail" : "(%02Xh)Start Session SECR Fail"; break;
    case kResultFailed: text = closing ? "(%02Xh)Close Session Fail" : "(%02Xh)PSID Result Fail"; break;
    // Covers kPassed and any unknown code, so FormatText is never called with a null format.
    default: return std::string();
  }
  return FormatText(text, code);
}

int CheckSecuritySupport(InitZyrDiskThread& w, int bit) {
  QN4817LV* dev = Device(w);
  uint8_t id[id_ctrl::kSize] = {};
  // Identify reports success as 1, unlike the security commands, which report it as 0.
  if (!dev || dev->Identify(id, 0, true) != 1) return kIdentifyFailed;
  // Only one byte of the field is read, so `bit` has to be 0 to 7.
  return (id[kOacs] >> bit) & 1 ? kPassed : kSecurityUnsupported;
}

namespace {

// The session's result and whether it came from its end.
struct SessionResult {
  int code = kPassed;
  bool closing = false;
};

SessionResult RunPsidSession(QN4817LV* dev, const char* psid) {
  if (!dev) return {kSendFailed, false};
  uint8_t packet[kPacketBytes], reply[kPacketBytes];
  BuildStartSessionPacket(psid, packet);
  // The result is kept and tested only after the buffer is cleared, so a failed send clears the
  // PSID too.
  const int sent = Send(dev, packet);
  // The PSID lives in this buffer only as long as the send.
  std::memset(packet, 0, sizeof packet);
  if (sent != kPassed) return {sent, false};
  if (const int got = Receive(dev, reply); got != kPassed) return {got, false};
  // Without this status there is no open session to close, so no end-of-session packet follows.
  if (std::memcmp(reply + kReplyStatus, kStatusOk, sizeof kStatusOk) != 0) return {kResultFailed, false};

  // The reply carries the host number before the drive's, while the end packet wants the drive's
  // first; the argument order makes the swap.
  BuildEndSessionPacket(reply + kReplyTperSession, reply + kReplyHostSession, packet);
  if (const int code = Send(dev, packet); code != kPassed) return {code, true};
  if (const int code = Receive(dev, reply); code != kPassed) return {code, true};
  // The drive answers the end of a session with the packet itself.
  if (std::memcmp(reply, packet, kPacketBytes) != 0) return {kResultFailed, true};
  return {};
}

}  // namespace

// Drops the closing flag, so a caller cannot tell a failure at the start from one at the end.
int CheckPsidSession(InitZyrDiskThread& w, const char* psid) { return RunPsidSession(Device(w), psid).code; }

bool ValidatePsid(InitZyrDiskThread& w, const char* psid) {
  // A missing PSID fails before any command is sent and leaves no trace text.
  if (!psid) return false;
  SessionResult result{CheckSecuritySupport(w, 0), false};
  if (result.code == kPassed) result = RunPsidSession(Device(w), psid);
  if (result.code == kPassed) return true;
  flow::TraceInner(w, PsidResultText(result.code, result.closing) + "\r\n");
  return false;
}
