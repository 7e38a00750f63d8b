// The event-driven sockets over loopback: accept, read and reply, a read event that comes
// again while bytes wait, a peer closed at accept, a refused connect with its error code,
// and listening failures. Every server listens on 127.0.0.1 and a port the system picks.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/Sockets.h"
#include "platform/os/Debug.h"
#include "platform/ui/Forms.h"

namespace {

// Runs the message loop on the calling thread until done() holds, or gives false once ms
// milliseconds have passed. The condition is tested before the clock, so one that already holds
// succeeds without pumping. The deadline uses the steady clock, so a change of the system time
// cannot stretch or cut the wait.
template <class F>
bool PumpUntil(F done, int ms = 5000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    Application->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Pumps for the whole time with no condition to end it early, for a test that wants a gap between
// two sends.
void PumpFor(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    Application->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A server and a client whose handlers write each event as text into one list. The handlers
// capture this, so the object must stay where it was built: a copy would still report to the first
// one.
struct Loopback {
  TServerSocket server{nullptr};
  TClientSocket client{nullptr};
  std::vector<std::string> events;
  TCustomWinSocket* accepted = nullptr;
  uint64_t acceptedId = 0;

  Loopback() {
    server.SetBindAddress("127.0.0.1");
    server.SetPort(0);
    server.OnAccept = [this](TObject*, TCustomWinSocket* s) {
      accepted = s;
      // The id is kept beside the pointer so that a test can look the connection up after it has
      // ended without using the pointer.
      acceptedId = s->Id();
      events.push_back("accept " + s->RemoteAddress());
    };
    server.OnClientDisconnect = [this](TObject*, TCustomWinSocket*) { events.push_back("server: disconnect"); };
    client.OnConnecting = [this](TObject*, TCustomWinSocket*) { events.push_back("connecting"); };
    client.OnConnect = [this](TObject*, TCustomWinSocket*) { events.push_back("connect"); };
    client.OnDisconnect = [this](TObject*, TCustomWinSocket*) { events.push_back("client: disconnect"); };
  }
  bool Has(const std::string& e) const {
    for (const std::string& x : events)
      if (x == e) return true;
    return false;
  }
  // Gives false when the server cannot listen or when either end stays silent until PumpUntil runs
  // out. Both ends must report, because accept and connect are separate events and a test needs
  // both sockets.
  bool Connect() {
    server.SetActive(true);
    if (!server.Active()) return false;
    client.SetAddress("127.0.0.1");
    // The real port is known only once the server listens, so the server has to be started before
    // the client is set up.
    client.SetPort(server.LocalPort());
    client.SetActive(true);
    return PumpUntil([this] { return Has("connect") && accepted; });
  }
};

TEST(Sockets, ServerAndClientTalkOverLoopback) {
  Loopback l;
  std::string atServer, atClient;
  l.server.OnClientRead = [&](TObject*, TCustomWinSocket* s) {
    // TCP keeps no message borders, so the handler gathers the text and answers only when it is
    // whole: after "hel" nothing is sent, after "lo" the reply goes out.
    atServer += s->ReceiveText();
    if (atServer == "hello") s->SendText("world");
  };
  l.client.OnRead = [&](TObject*, TCustomWinSocket* s) { atClient += s->ReceiveText(); };
  ASSERT_TRUE(l.Connect());
  EXPECT_NE(l.server.LocalPort(), 0);
  EXPECT_TRUE(l.Has("connecting"));
  EXPECT_TRUE(l.Has("accept 127.0.0.1"));
  EXPECT_EQ(l.server.ActiveConnections(), 1);
  // The two ends name the same connection: what the server sees as the remote port is the client's
  // local one.
  EXPECT_EQ(l.accepted->RemotePort(), l.client.Socket()->LocalPort());
  ASSERT_EQ(l.client.Socket()->SendText("hel"), 3);
  // Gives the server time to read "hel" by itself. The test also holds if both parts arrive in one
  // read.
  PumpFor(20);
  ASSERT_EQ(l.client.Socket()->SendText("lo"), 2);
  ASSERT_TRUE(PumpUntil([&] { return atClient == "world"; }));

  // The client's close reaches the server as a disconnect; the connection is gone.
  l.client.SetActive(false);
  // There is no pumping before this check, so the client's own disconnect event has to run inside
  // SetActive(false).
  EXPECT_TRUE(l.Has("client: disconnect"));
  EXPECT_FALSE(l.client.Active());
  ASSERT_TRUE(PumpUntil([&] { return l.Has("server: disconnect"); }));
  EXPECT_EQ(l.server.FindConnection(l.acceptedId), nullptr);
  EXPECT_EQ(l.server.ActiveConnections(), 0);
}

TEST(Sockets, BytesLeftWaitingBringTheReadEventAgain) {
  Loopback l;
  std::string got;
  int events = 0;
  l.server.OnClientRead = [&](TObject*, TCustomWinSocket* s) {
    ++events;
    char c = 0;
    if (s->ReceiveBuf(&c, 1) == 1) got += c;  // one byte per event
  };
  ASSERT_TRUE(l.Connect());
  l.client.Socket()->SendText("abcd");
  ASSERT_TRUE(PumpUntil([&] { return got == "abcd"; }));
  // Each event adds at most one byte, so "abcd" needs four. More are allowed, since an event that
  // reads nothing does no harm here.
  EXPECT_GE(events, 4);
}

TEST(Sockets, APeerClosedAtAcceptSeesItsConnectionEnd) {
  Loopback l;
  // Takes the place of the fixture's handler, so no "accept" line is recorded in this test.
  l.server.OnAccept = [&](TObject*, TCustomWinSocket* s) {
    l.accepted = s;
    s->Close();
    EXPECT_EQ(s->SendText("late"), -1);
  };
  l.server.SetActive(true);
  l.client.SetAddress("127.0.0.1");
  l.client.SetPort(l.server.LocalPort());
  l.client.SetActive(true);
  ASSERT_TRUE(PumpUntil([&] { return l.Has("client: disconnect"); }));
  // Checked without further pumping: the server's side must have been reported by the time the
  // client sees the end.
  EXPECT_TRUE(l.Has("server: disconnect"));
  EXPECT_FALSE(l.client.Active());
  EXPECT_EQ(l.server.ActiveConnections(), 0);
}

TEST(Sockets, RefusedConnectGivesItsCodeAndTheSocketGoesInactive) {
  // The probe gets a free port and gives it up at the end of its scope. With nobody listening
  // there, a connect to it is refused.
  int freePort = 0;
  {
    TServerSocket probe(nullptr);
    probe.SetBindAddress("127.0.0.1");
    probe.SetActive(true);
    freePort = probe.LocalPort();
  }
  ASSERT_NE(freePort, 0);
  // One pass sets the code to 0 in the handler, which keeps the error out of the debug log. The
  // other leaves the code alone and expects the line there.
  for (const bool handled : {true, false}) {
    SCOPED_TRACE(handled);
    // Drops the lines of the earlier pass, so that the search below sees only this one.
    plat::ClearRecentDebugLines();
    TClientSocket client(nullptr);
    std::vector<int> codes;
    TErrorEvent kind = eeGeneral;
    bool disconnected = false;
    client.OnError = [&](TObject*, TCustomWinSocket*, TErrorEvent e, int& code) {
      codes.push_back(code);
      kind = e;
      if (handled) code = 0;
    };
    client.OnDisconnect = [&](TObject*, TCustomWinSocket*) { disconnected = true; };
    client.SetAddress("127.0.0.1");
    client.SetPort(freePort);
    client.SetActive(true);
    // The connect is still under way when SetActive returns, and the client counts as active until
    // the refusal arrives through the message loop.
    EXPECT_TRUE(client.Active());
    ASSERT_TRUE(PumpUntil([&] { return !codes.empty(); }));
    // Comparing the whole list also shows that the error was reported just once.
    EXPECT_EQ(codes, std::vector<int>{kSocketErrRefused});
    EXPECT_EQ(kind, eeConnect);
    EXPECT_FALSE(client.Active());
    EXPECT_FALSE(disconnected) << "a connection that never came up does not disconnect";
    bool logged = false;
    for (const std::string& line : plat::RecentDebugLines())
      if (line.find("socket error 10061") != std::string::npos) logged = true;
    EXPECT_EQ(logged, !handled);
  }
}

TEST(Sockets, ListeningFailuresLeaveTheServerInactive) {
  // Stays open for the whole test, so its port is really taken when the first case tries it.
  TServerSocket first(nullptr);
  first.SetBindAddress("127.0.0.1");
  first.SetActive(true);
  ASSERT_TRUE(first.Active());
  const struct {
    const char* name;
    std::string address;
    int port;
  } cases[] = {
      {"port in use", "127.0.0.1", first.LocalPort()},
      {"not an address", "localhost; rm -rf", 0},
      {"port out of range", "127.0.0.1", 70000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TServerSocket s(nullptr);
    s.SetBindAddress(c.address);
    // A TCP port ends at 65535. Cut to 16 bits, 70000 would become 4464 and the server would
    // listen on the wrong port, so the number must be refused.
    s.SetPort(c.port);
    s.SetActive(true);
    EXPECT_FALSE(s.Active());
    EXPECT_FALSE(s.LastError().empty());
    EXPECT_EQ(s.LocalPort(), 0);
  }
}

TEST(Sockets, StoppingTheServerClosesItsConnections) {
  Loopback l;
  ASSERT_TRUE(l.Connect());
  // Stopping reports the server's disconnects before it returns. The client hears of it later,
  // through its own events, and so needs pumping.
  l.server.SetActive(false);
  EXPECT_FALSE(l.server.Active());
  EXPECT_EQ(l.server.ActiveConnections(), 0);
  EXPECT_TRUE(l.Has("server: disconnect"));
  ASSERT_TRUE(PumpUntil([&] { return l.Has("client: disconnect"); }));
}

}  // namespace
