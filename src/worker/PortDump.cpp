#include "worker/PortDump.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "firmware/FirmwareImageSet.h"
#include "firmware/MpInfoBlock.h"
#include "firmware/MpInfoBuilder.h"
#include "foundation/SafeFileName.h"
#include "platform/os/Debug.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Paths.h"

namespace {

constexpr size_t kMaxNamePart = 255;

// Reads at most 64 bytes, so a serial field without a terminating zero is acceptable. A null or
// empty serial gives empty text, and one that SafeFileNamePart rejects becomes "_".
std::string SerialPart(const char* serial) {
  if (!serial || !*serial) return std::string();
  const size_t n = ::strnlen(serial, 64);
  auto safe = SafeFileNamePart(std::string_view(serial, n));
  return safe ? *safe : std::string("_");
}

}  // namespace

std::string PortDumpPath(const std::string& folder, const std::string& name, uint32_t port,
                         const char* serial, bool passed) {
  // snprintf cuts the file name at 255 characters, so a very long name loses its end rather than
  // overrunning the buffer.
  char part[kMaxNamePart + 1];
  if (passed) {
    std::snprintf(part, sizeof part, "Port%u_%s", port, name.c_str());
    return folder + "\\" + part;
  }
  std::snprintf(part, sizeof part, "Port%u_Fail_%s_%s", port, SerialPart(serial).c_str(), name.c_str());
  return folder + "\\Fail\\" + part;
}

void WritePortDump(const char* name, const void* data, size_t length, uint32_t port,
                   const char* serial, int passed) {
  if (!name || (!data && length)) return;
  if (PortDumpFolder.empty()) {
    plat::DebugOut(std::string("Port ") + std::to_string(port) + ": no dump folder is named, " + name + " not written");
    return;
  }
  const std::string path = PortDumpPath(PortDumpFolder, name, port, serial, passed != 0);
  // Replaced as a whole; a missing folder leaves nothing behind, only the debug log says so.
  if (!plat::WriteFileReplace(plat::ResolvePath(path), data, length))
    plat::DebugOut("Port " + std::to_string(port) + ": the dump " + path + " cannot be written");
}

void WritePortMpInfoDump(const char* name, const void* block, size_t length, uint32_t port,
                         const char* serial, int passed) {
  if (!block) return;
  std::vector<uint8_t> copy(static_cast<const uint8_t*>(block), static_cast<const uint8_t*>(block) + length);
  // With a whole block present, masking runs on a typed copy; bytes after the block stay as they
  // were.
  if (copy.size() >= sizeof(MpInfoBlock)) {
    MpInfoBlock masked;
    std::memcpy(&masked, copy.data(), sizeof masked);
    MaskPsidForDump(masked);
    std::memcpy(copy.data(), &masked, sizeof masked);
  } else if (copy.size() > mpinfo::kPsid.offset) {
    // Part of a block: the PSID bytes it holds are masked the same way.
    const size_t end = copy.size() < mpinfo::kPsid.end() ? copy.size() : mpinfo::kPsid.end();
    std::memset(copy.data() + mpinfo::kPsid.offset, '*', end - mpinfo::kPsid.offset);
  }
  WritePortDump(name, copy.data(), copy.size(), port, serial, passed);
}
