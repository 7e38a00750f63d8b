// The machine's local channel: a client in the test talks to a machine of the same process
// through the socket in the machine root, as the stand-in programs do.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>

#include "sim/core/MachineChannel.h"
#include "sim/host/Machine.h"
#include "support/TestSupport.h"

namespace sim {
namespace {

std::atomic<int> g_reenumerated{0};

// A part of the machine with a command of its own ("lamp on|off").
class Lamp : public MachineExtension {
 public:
  void Reenumerate() override { ++g_reenumerated; }
  bool ChannelCommand(const std::string& line, std::string* answer) override {
    if (line.rfind("lamp ", 0) != 0) return false;
    *answer = "OK lamp " + line.substr(5);
    return true;
  }
};
std::unique_ptr<MachineExtension> MakeLamp(Machine&, std::string*) { return std::make_unique<Lamp>(); }

class ChannelTest : public ::testing::Test {
 protected:
  fktest::ScratchDir dir{"channel"};
  Machine::Options Options(const std::string& root, bool channel = true) {
    Machine::Options o;
    o.root = root;
    o.extensions = {MakeLamp};
    o.channel = channel;
    return o;
  }
  std::unique_ptr<Machine> Start(const std::string& root, bool channel = true) {
    std::string error;
    auto m = Machine::Load(Options(root, channel), &error);
    EXPECT_TRUE(m) << error;
    return m;
  }
  std::string Ask(const std::string& root, const std::string& line) {
    std::string answer;
    EXPECT_TRUE(MachineRequest(root, line, &answer)) << line;
    return answer;
  }
};

TEST_F(ChannelTest, TheRunningMachineAndItsPartsAnswerCommandLines) {
  std::string root = dir.str() + "/";
  auto m = Start(root);
  ASSERT_TRUE(m);
  int before = g_reenumerated;
  struct Case {
    const char* line;
    const char* answer;
  } cases[] = {
      {"ping", "OK ping"},
      {"lamp on", "OK lamp on"},  // the extension's own
      {"rescan", "OK rescan"},
      {"flush", "OK flush"},
      {"format c:", "ERR unknown command format"},
      {"", "ERR empty command"},
      {"ping\r\nrescan", "OK ping"},  // one line per request: the rest is not sent
  };
  for (const Case& c : cases) EXPECT_EQ(Ask(root, c.line), c.answer) << c.line;
  EXPECT_EQ(g_reenumerated - before, 1);
}

TEST_F(ChannelTest, OneConnectionCarriesSeveralLinesAndOverlongOnesAreRefused) {
  std::string root = dir.str() + "/";
  auto m = Start(root);
  ASSERT_TRUE(m);
  auto talk = [&](const std::string& out) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a;
    socklen_t len = MachineSocketAddress(root, &a);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), len), 0);
    EXPECT_EQ(::send(fd, out.data(), out.size(), MSG_NOSIGNAL), ssize_t(out.size()));
    ::shutdown(fd, SHUT_WR);
    std::string in;
    char buf[256];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) in.append(buf, size_t(n));
    ::close(fd);
    return in;
  };
  EXPECT_EQ(talk("ping\r\nlamp off\n"), "OK ping\nOK lamp off\n");
  EXPECT_EQ(talk(std::string(kMaxChannelLine + 10, 'x')), "ERR line too long\n");
}

TEST_F(ChannelTest, WithNoMachineRunningTheProgramOpensTheRootItselfUnderItsLock) {
  std::string root = dir.str() + "/";
  std::string answer;
  {
    auto m = Start(root);
    ASSERT_TRUE(m);
  }
  // The machine is gone and took its socket with it.
  EXPECT_FALSE(MachineRequest(root, "ping", &answer));
  EXPECT_FALSE(std::filesystem::exists(root + kMachineSocketFile));
  ASSERT_TRUE(Machine::Request(Options(root), "lamp on", &answer)) << answer;
  EXPECT_EQ(answer, "OK lamp on");
  // A machine that holds the root without serving the channel keeps the program out.
  auto silent = Start(root, false);
  ASSERT_TRUE(silent);
  EXPECT_FALSE(Machine::Request(Options(root), "ping", &answer));
  EXPECT_EQ(answer.rfind("ERR ", 0), 0u) << answer;
  silent.reset();
  // A running machine is asked, not opened a second time.
  auto running = Start(root);
  ASSERT_TRUE(Machine::Request(Options(root), "ping", &answer));
  EXPECT_EQ(answer, "OK ping");
}

TEST_F(ChannelTest, AStaleSocketIsReplacedAndALongRootUsesAnAbstractSocket) {
  std::string root = dir.str() + "/";
  {  // a socket file left by a machine that ended without removing it
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a;
    socklen_t len = MachineSocketAddress(root, &a);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), len), 0);
    ::close(fd);
  }
  std::string answer;
  EXPECT_FALSE(MachineRequest(root, "ping", &answer));
  {
    auto m = Start(root);
    ASSERT_TRUE(m);
    EXPECT_EQ(Ask(root, "ping"), "OK ping");
  }
  std::string deep = root + std::string(60, 'd') + "/" + std::string(60, 'e') + "/";
  sockaddr_un a;
  MachineSocketAddress(deep, &a);
  EXPECT_EQ(a.sun_path[0], '\0');
  auto m = Start(deep);
  ASSERT_TRUE(m);
  EXPECT_EQ(Ask(deep, "ping"), "OK ping");
  EXPECT_FALSE(MachineRequest(root, "ping", &answer));  // another root, no machine
}

}  // namespace
}  // namespace sim
