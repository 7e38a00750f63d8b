#pragma once
// The one local channel of a running machine: a Unix socket in the machine root
// ("Machine.sock"; an abstract socket named after the root when the path is too long for a
// socket address). Stand-in programs (the device-install utility, the diagnostic program) send
// one command line and get one answer line, "OK ..." or "ERR ...", instead of touching the
// files of a machine that is open. Only peers of the machine's own user are served.
#include <sys/socket.h>
#include <sys/un.h>

#include <string>

namespace sim {

inline constexpr char kMachineSocketFile[] = "Machine.sock";
inline constexpr size_t kMaxChannelLine = 4096;

// The socket address of the machine root (trailing '/'); returns its length.
socklen_t MachineSocketAddress(const std::string& root, sockaddr_un* address);

// The machine root of a stand-in program: FABKIT_MACHINE (the station gives its own to the
// programs it starts), else the folder `levelsUp` folders above the program's own file plus
// `below` (trailing '/'); empty when neither can be told.
std::string StandInMachineRoot(int levelsUp, const std::string& below);

// Sends one command line to the machine that has the root open. False when no machine
// listens there (then the root is free to be opened under its lock); true with *answer set
// otherwise ("ERR no answer" when the machine did not answer within timeoutMs).
bool MachineRequest(const std::string& root, const std::string& line, std::string* answer,
                    int timeoutMs = 10000);

}  // namespace sim
