#include "platform/os/Process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/os/Paths.h"

extern char** environ;

namespace plat {

unsigned RunHiddenProcess(const std::string& program, const std::vector<std::string>& args, bool wait,
                          int* exitCode) {
  if (exitCode) *exitCode = -1;
  bool windowsFull = program.size() > 2 && program[1] == ':' && (program[2] == '\\' || program[2] == '/');
  if (program.empty() || (program[0] != '/' && !windowsFull)) return kProcessBadPath;
  std::string path = ResolvePath(program);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kProcessFileNotFound;

  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e)
    if (std::string(*e).rfind("FABKIT_MACHINE=", 0) != 0) env.emplace_back(*e);
  env.push_back("FABKIT_MACHINE=" + MachineRoot());
  std::vector<char*> envp, argv;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string argv0 = path;
  argv.push_back(argv0.data());
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return rc == ENOENT ? kProcessFileNotFound : kProcessStartFailed;
  if (!wait) {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return kProcessOk;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return kProcessStartFailed;
  }
  if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return kProcessOk;
}

}  // namespace plat
