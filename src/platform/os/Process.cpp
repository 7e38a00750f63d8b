/*
 * Starts a program with posix_spawn, with null standard streams and a copied environment, then
 * either waits for its exit status or leaves the pid to a detached thread that collects it. Path
 * checks come first, so a bad program or folder returns before anything is spawned.
 */
#include "platform/os/Process.h"

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/os/Paths.h"

extern char** environ;

namespace plat {

namespace {

// A drive letter needs a separator right after the colon: "C:\x" and "/x" pass, "C:x" and "x.exe"
// do not.
bool IsFullPath(const std::string& p) {
  const bool windowsFull = p.size() > 2 && p[1] == ':' && (p[2] == '\\' || p[2] == '/');
  return !p.empty() && (p[0] == '/' || windowsFull);
}

}  // namespace

unsigned RunHiddenProcess(const std::string& program, const std::vector<std::string>& args, bool wait,
                          int* exitCode, const ProcessOptions& options) {
  // Set first, so early returns and calls without wait leave -1 instead of the caller's old value.
  if (exitCode) *exitCode = -1;
  if (!IsFullPath(program)) return kProcessBadPath;
  std::string path = ResolvePath(program);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kProcessFileNotFound;
  std::string folder;
  if (!options.workingDirectory.empty()) {
    if (!IsFullPath(options.workingDirectory)) return kProcessBadPath;
    folder = ResolvePath(options.workingDirectory);
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kProcessFileNotFound;
  }

  std::vector<std::string> env;
  // The inherited entry is left out before the current root is added, so the child finds exactly
  // one FABKIT_MACHINE.
  for (char** e = environ; e && *e; ++e)
    if (std::string(*e).rfind("FABKIT_MACHINE=", 0) != 0) env.emplace_back(*e);
  env.push_back("FABKIT_MACHINE=" + MachineRoot());
  std::vector<char*> envp, argv;
  // The pointers refer into the strings of env, so env must not grow from here on. posix_spawn
  // needs both arrays to end in a null pointer.
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string argv0 = options.argument0.empty() ? path : options.argument0;
  argv.push_back(argv0.data());
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&fa, folder.c_str());
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return rc == ENOENT ? kProcessFileNotFound : kProcessStartFailed;
  if (!wait) {
    try {
      // An ended child stays a zombie until waitpid collects it, hence a thread even when nobody
      // wants the result.
      std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    } catch (const std::system_error&) {
      // The program runs; with no thread to collect its end it stays listed until the station ends.
    }
    return kProcessOk;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return kProcessStartFailed;
  }
  // A child ended by a signal has no exit code: it gives -1 while the call still returns
  // kProcessOk.
  if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return kProcessOk;
}

// Setting the threshold explicitly also stops glibc from raising it by itself as mapped blocks are
// freed.
void ReturnLargeBuffersAtOnce() { mallopt(M_MMAP_THRESHOLD, 128 * 1024); }

}  // namespace plat
