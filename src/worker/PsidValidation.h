#pragma once
// PSID validation: the drive must accept the PSID it was given. A TCG Storage session is
// opened with the PSID authority of the Admin SP, the PSID as host challenge, and closed
// again, over Security Send and Receive (protocol 1, ComID 0x0888, 512-byte transfers). The
// PSID goes only into the start-session packet, which is cleared once sent; no text, trace
// or dump holds it.
#include <cstddef>
#include <cstdint>
#include <string>

class InitZyrDiskThread;

namespace psidcheck {
// Result codes of the checks.
inline constexpr int kPassed = 0;
inline constexpr int kIdentifyFailed = 104;
inline constexpr int kSecurityUnsupported = 105;
inline constexpr int kSendFailed = 106;
inline constexpr int kReceiveFailed = 107;
inline constexpr int kResultFailed = 108;

inline constexpr uint8_t kProtocol = 1;
inline constexpr uint16_t kComId = 0x0888;
inline constexpr uint32_t kPacketBytes = 512;
inline constexpr size_t kPsidLength = 32;
// Places in the packets (byte offsets).
inline constexpr size_t kChallenge = 91;         // the PSID in the start-session packet
inline constexpr size_t kAuthority = 127;        // the PSID authority's UID
inline constexpr size_t kReplyHostSession = 77;  // 4 bytes each, as the drive sends them
inline constexpr size_t kReplyTperSession = 82;
inline constexpr size_t kReplyStatus = 88;       // F0 00 00 00 F1 when the session opened
inline constexpr size_t kTperSession = 20;       // in the end-of-session packet
inline constexpr size_t kHostSession = 24;
// Bit of Optional Admin Command Support (Identify Controller byte 256): Security Send and
// Receive.
inline constexpr size_t kOacs = 256;
}  // namespace psidcheck

// The packets, in zeroed 512-byte buffers.
void BuildStartSessionPacket(const char* psid, uint8_t* packet);
void BuildEndSessionPacket(const uint8_t* tperSession, const uint8_t* hostSession, uint8_t* packet);

// The text of a result code ("(68h)Identify Cntrl Cmd Fail", ...); closing: the code came
// from the end of the session. "" for kPassed.
std::string PsidResultText(int code, bool closing);

// 0, or kIdentifyFailed / kSecurityUnsupported (bit of the OACS field clear).
int CheckSecuritySupport(InitZyrDiskThread& worker, int bit);
// 0, or kSendFailed / kReceiveFailed / kResultFailed.
int CheckPsidSession(InitZyrDiskThread& worker, const char* psid);
// Both checks pass. A failure's code text goes to the port's trace.
bool ValidatePsid(InitZyrDiskThread& worker, const char* psid);
