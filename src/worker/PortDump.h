#pragma once
// Per-port dump files: a buffer a flow sent to or read from a drive, saved for the engineers
// into the per-day dump folder (PortDumpFolder). A dump after a passed step is the file
// Port<n>_<name> in the folder; after a failed step it is Fail\Port<n>_Fail_<serial>_<name>.
// Files are replaced on every write; a folder that is gone means the dump is not written.
#include <cstddef>
#include <cstdint>
#include <string>

// The dump's path (station path text) for the given folder; the serial number goes through
// SafeFileNamePart, so the file never leaves the folder.
std::string PortDumpPath(const std::string& folder, const std::string& name, uint32_t port,
                         const char* serial, bool passed);

void WritePortDump(const char* name, const void* data, size_t length, uint32_t port,
                   const char* serial, int passed);

// A dump of a buffer that holds an MP-info block (from its start): the PSID bytes are
// masked in the file (MaskPsidForDump), the caller's buffer is not changed.
void WritePortMpInfoDump(const char* name, const void* block, size_t length, uint32_t port,
                         const char* serial, int passed);
