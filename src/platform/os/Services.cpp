/*
 * Keeps service records as sections of one INI file and treats each operation as a locked check
 * and update of it. The operations share one mutex, refuse an unusable name and build a fresh
 * IniFile, so the file alone carries state from call to call. A service is created stopped, starts
 * only if its image is a regular file, and loses its section on deletion, or at its next stop if
 * it was running when deleted.
 */
#include "platform/os/Services.h"

#include <mutex>

#include "platform/os/FileSystem.h"
#include "platform/os/IniFile.h"
#include "platform/os/Paths.h"

namespace plat {
namespace {

std::mutex g_lock;  // one manager per process; the file is replaced whole on every write

// The name becomes a section header, so brackets, equals signs and line breaks would upset the
// file's syntax. Callers report a refused name as kServiceDoesNotExist, even on creation.
bool Valid(const std::string& name) {
  if (name.empty() || name.size() > 256) return false;
  for (char c : name)
    if (c == '[' || c == ']' || c == '=' || c == '\r' || c == '\n' || c == '\\' || c == '/') return false;
  return true;
}

// The folder is made first so that the registry can be written on a new machine root. Callers must
// hold g_lock.
IniFile Registry() {
  MakeDirectory(MachineRoot());
  return IniFile(ServiceRegistryPath());
}

}  // namespace

std::string ServiceRegistryPath() { return MachineRoot() + "Services.ini"; }

bool ServiceExists(const std::string& name) {
  std::lock_guard lock(g_lock);
  return Valid(name) && Registry().SectionExists(name);
}

uint32_t CreateKernelService(const std::string& name, const std::string& displayName, uint32_t startType,
                             uint32_t errorControl, const std::string& imagePath) {
  std::lock_guard lock(g_lock);
  if (!Valid(name)) return kServiceDoesNotExist;
  IniFile reg = Registry();
  // Asked of the file directly: ServiceExists would lock g_lock a second time, and std::mutex is
  // not recursive.
  if (reg.SectionExists(name)) return kServiceExists;
  // The fields go out as one batch, so a single commit result answers for the whole record.
  reg.BeginBatch();
  reg.WriteInteger(name, "Type", int(kServiceKernelDriver));
  reg.WriteInteger(name, "Start", int(startType));
  reg.WriteInteger(name, "ErrorControl", int(errorControl));
  reg.WriteString(name, "DisplayName", displayName);
  reg.WriteString(name, "ImagePath", imagePath);
  reg.WriteString(name, "ResolvedPath", ResolvePath(imagePath));
  reg.WriteInteger(name, "State", int(kServiceStopped));
  return reg.CommitBatch() ? kServiceOk : kServiceWriteFailed;
}

uint32_t StartService(const std::string& name) {
  std::lock_guard lock(g_lock);
  if (!Valid(name)) return kServiceDoesNotExist;
  IniFile reg = Registry();
  if (!reg.SectionExists(name)) return kServiceDoesNotExist;
  // A record without a State counts as 1, stopped, and may be started.
  if (uint32_t(reg.ReadInteger(name, "State", 1)) == kServiceRunning) return kServiceAlreadyRunning;
  // Resolved again instead of using the stored ResolvedPath, since the lookup depends on which
  // files exist now; the stored value is refreshed below.
  std::string image = ResolvePath(reg.ReadString(name, "ImagePath", ""));
  if (!IsRegularFile(image)) return kServiceFileNotFound;
  reg.BeginBatch();
  reg.WriteString(name, "ResolvedPath", image);
  reg.WriteInteger(name, "State", int(kServiceRunning));
  return reg.CommitBatch() ? kServiceOk : kServiceWriteFailed;
}

uint32_t StopService(const std::string& name) {
  std::lock_guard lock(g_lock);
  if (!Valid(name)) return kServiceDoesNotExist;
  IniFile reg = Registry();
  if (!reg.SectionExists(name)) return kServiceDoesNotExist;
  if (uint32_t(reg.ReadInteger(name, "State", 1)) != kServiceRunning) return kServiceNotActive;
  // This completes a deletion asked for while the service ran: the section goes instead of being
  // set to stopped. Until then the name is still taken, and CreateKernelService answers
  // kServiceExists.
  if (reg.ReadBool(name, "DeletePending", false)) return reg.EraseSection(name) ? kServiceOk : kServiceWriteFailed;
  return reg.WriteInteger(name, "State", int(kServiceStopped)) ? kServiceOk : kServiceWriteFailed;
}

uint32_t QueryServiceConfig(const std::string& name, ServiceConfig* out) {
  std::lock_guard lock(g_lock);
  if (!Valid(name)) return kServiceDoesNotExist;
  IniFile reg = Registry();
  if (!reg.SectionExists(name)) return kServiceDoesNotExist;
  // A null out turns the call into a check that the service exists. On an error return the
  // caller's structure is left untouched.
  if (out) {
    out->type = uint32_t(reg.ReadInteger(name, "Type", 0));
    out->startType = uint32_t(reg.ReadInteger(name, "Start", 0));
    out->errorControl = uint32_t(reg.ReadInteger(name, "ErrorControl", 0));
    out->displayName = reg.ReadString(name, "DisplayName", "");
    out->imagePath = reg.ReadString(name, "ImagePath", "");
  }
  return kServiceOk;
}

uint32_t QueryServiceState(const std::string& name, uint32_t* state) {
  std::lock_guard lock(g_lock);
  if (!Valid(name)) return kServiceDoesNotExist;
  IniFile reg = Registry();
  if (!reg.SectionExists(name)) return kServiceDoesNotExist;
  if (state) *state = uint32_t(reg.ReadInteger(name, "State", int(kServiceStopped)));
  return kServiceOk;
}

uint32_t DeleteService(const std::string& name) {
  std::lock_guard lock(g_lock);
  if (!Valid(name)) return kServiceDoesNotExist;
  IniFile reg = Registry();
  if (!reg.SectionExists(name)) return kServiceDoesNotExist;
  // With State 4 only the mark is written and the service keeps running until StopService erases
  // it; with State 1 the section goes at once.
  bool ok = uint32_t(reg.ReadInteger(name, "State", 1)) == kServiceRunning ? reg.WriteBool(name, "DeletePending", true)
                                                                           : reg.EraseSection(name);
  return ok ? kServiceOk : kServiceWriteFailed;
}

}  // namespace plat
