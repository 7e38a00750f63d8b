#pragma once
// The drive's TCG Storage security subsystem as far as the station uses it: a session with
// the PSID authority of the Admin SP, opened and closed over Security Send and Receive of
// protocol 1 on ComID 0x0888. A sent packet is answered by the next receive:
//   StartSession  SyncSession with the host session number (bytes 77..80) and the TPer's
//                 (82..85), its status list at 88..92: F0 00 00 00 F1 when the challenge
//                 (bytes 91..122) is the drive's PSID, else status 01 (not authorised);
//   anything else the packet itself (the end of a session among it).
#include <cstdint>
#include <string>
#include <vector>

namespace sim::tcg {

inline constexpr uint8_t kProtocol = 1;
inline constexpr uint16_t kComId = 0x0888;
inline constexpr uint32_t kPacketBytes = 512;

// Offsets in the packets the station sends and receives.
inline constexpr uint32_t kMethodUid = 67;      // the method of the call (8 bytes)
inline constexpr uint32_t kHostSessionArg = 76; // a tiny atom in StartSession
inline constexpr uint32_t kChallenge = 91;      // 32 bytes
inline constexpr uint32_t kAuthorityUid = 127;  // 8 bytes
inline constexpr uint32_t kReplyHostSession = 77, kReplyTperSession = 82, kReplyStatus = 88;

// The reply to one sent packet (kPacketBytes): true with the reply for a StartSession, false
// for any other packet (the drive answers it with the packet itself).
bool StartSessionReply(const uint8_t* sent, uint32_t length, const std::string& psid, uint32_t tperSession,
                       std::vector<uint8_t>* reply);

}  // namespace sim::tcg
