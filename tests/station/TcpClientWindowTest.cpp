// The TCP client of the real main window (ENABLENETCONNECT) against a station server of the
// test on loopback: the group filled from System.ini, the key filters and write-back,
// Connect and its states, "@START_TEST"/"@TIME_OUT+" answered "@TEST_DONE ...+", an oversized
// text, the server going away, a refused connect and an impossible address.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#define QT_NO_KEYWORDS
#include <QTest>

#include <string>

#include "LinkStation.h"
#include "config/SystemIni.h"
#include "platform/os/Debug.h"
#include "station/TcpClient.h"

namespace {

using linktest::LinkStation;
using linktest::PumpFor;
using linktest::PumpUntil;

// A station server on 127.0.0.1 and a port the system picks; one peer at a time.
class TestServer {
 public:
  // Port 0, left so by the zeroed address, makes the system pick a free port, and getsockname
  // reads it back for System.ini. The listener is non-blocking because server and window share one
  // thread: a blocking accept would stop the loop that the client's connect needs.
  TestServer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, 1);
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::fcntl(listen_, F_SETFL, O_NONBLOCK);
  }
  ~TestServer() {
    DropPeer();
    if (listen_ >= 0) ::close(listen_);
  }
  int Port() const { return port_; }
  // Runs the window's loop while it waits. After a timeout peer_ is -1, so assert the result
  // before Say or Hear.
  bool Accept() {
    return PumpUntil([this] {
      peer_ = ::accept(listen_, nullptr, nullptr);
      return peer_ >= 0;
    }, 5000);
  }
  void Say(const std::string& text) { (void)::send(peer_, text.data(), text.size(), MSG_NOSIGNAL); }
  // Returns once at least n bytes came, or whatever came when the time is up. It may hold more
  // than n, since each read takes up to 512 bytes. A peer that closed is not noticed; the wait
  // then lasts the full time.
  std::string Hear(size_t n, int ms = 5000) {
    std::string got;
    ::fcntl(peer_, F_SETFL, O_NONBLOCK);
    PumpUntil([&] {
      char buf[512];
      const ssize_t k = ::recv(peer_, buf, sizeof buf, 0);
      if (k > 0) got.append(buf, size_t(k));
      return got.size() >= n;
    }, ms);
    return got;
  }
  void DropPeer() {
    if (peer_ >= 0) ::close(peer_);
    peer_ = -1;
  }
  // With the listener closed, a later connect to the same port is refused. Setting listen_ to -1
  // keeps the destructor from closing the descriptor a second time.
  void Stop() {
    DropPeer();
    ::close(listen_);
    listen_ = -1;
  }

 private:
  int listen_ = -1, peer_ = -1, port_ = 0;
};

// The keys are written in SetUp because the window fills its TCP group from System.ini; a test
// that wants other start values must set them before StartWindow.
class TcpClient : public LinkStation {
 protected:
  void SetUp() override {
    LinkStation::SetUp();
    Machine("0");
    SetKey("FUNCTION", "ENABLENETCONNECT", "1");
    SetKey("TCP/IP", "IPHigh", "127");
    SetKey("TCP/IP", "IPMid1", "0");
    SetKey("TCP/IP", "IPMid2", "0");
    SetKey("TCP/IP", "IPLow", "1");
    SetKey("TCP/IP", "Port", std::to_string(server_.Port()));
  }
  // Reads through form_, so StartWindow must have run.
  std::string Status() const { return form_->TcpClient()->Label_CurrentTCPIPStatus->Caption(); }

  // Constructed with the fixture, so its port is known before SetUp writes it, and destroyed only
  // after TearDown has deleted the window.
  TestServer server_;
};

TEST_F(TcpClient, StartTestAndTimeOutAreAnsweredWithTheTestDoneLine) {
  TMainForm* f = StartWindow();
  TcpClientPanel* c = f->TcpClient();
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(f->GroupBox_TCPIP->Visible());
  EXPECT_EQ(c->Edit_IP1->Text(), "127");
  EXPECT_EQ(c->Edit_IP4->Text(), "1");
  EXPECT_EQ(c->Edit_TCPIPPort->Text(), std::to_string(server_.Port()));
  EXPECT_EQ(Status(), "Standby");

  c->Button_ConnectTCPIPClick(c->Button_ConnectTCPIP);
  ASSERT_TRUE(server_.Accept());
  ASSERT_TRUE(PumpUntil([&] { return Status() == "Connected"; })) << Status();

  server_.Say("@START_TEST 101+");
  ASSERT_TRUE(PumpUntil([&] { return c->Edit_TCPRcvString->Text() == "@START_TEST 101+"; }));
  // Counts the port characters, zeros included: "101" is three ports, not two.
  EXPECT_EQ(c->PortCount(), 3);
  server_.Say("@TIME_OUT+");
  // 26 is the whole line: 10 characters of "@TEST_DONE", three times a blank and four digits, and
  // the "+".
  EXPECT_EQ(server_.Hear(26), "@TEST_DONE FFFF FFFF FFFF+");
  EXPECT_EQ(c->PortResult(2), 0xFFFF);

  // More than 256 bytes waiting: "Over Buffer", and the bytes go (no event for them again).
  server_.Say(std::string(300, 'x'));
  ASSERT_TRUE(PumpUntil([&] { return c->Edit_TCPRcvString->Text() == "Over Buffer"; }));
  // Leaves time for a late read event of the 300 bytes, so that the next text arrives on its own.
  PumpFor(100);
  server_.Say("@START_TEST 1+");
  ASSERT_TRUE(PumpUntil([&] { return c->Edit_TCPRcvString->Text() == "@START_TEST 1+"; }));
  EXPECT_EQ(c->PortCount(), 1);
  bool logged = false;
  // Size 14 is "@START_TEST" (11), a blank, "1" and "+". The |= keeps a match found in an earlier
  // line.
  for (const std::string& l : plat::RecentDebugLines()) logged |= l == "[TCP/IP]Receive:@START_TEST 1+, Size:14";
  EXPECT_TRUE(logged);

  Application->ProcessMessages();
  EXPECT_TRUE(f->GrabToPng(Screenshot("main-window-tcp-client.png").string()));

  // The server goes: "Disconnect".
  server_.DropPeer();
  // The close is seen only when the loop runs, so the status is waited for, not read at once.
  ASSERT_TRUE(PumpUntil([&] { return Status() == "Disconnect"; })) << Status();
  EXPECT_FALSE(c->ClientSocketTCPIP->Active());
}

TEST_F(TcpClient, ConnectTwiceOpensThenClosesAndAFailedConnectSaysError) {
  TMainForm* f = StartWindow();
  TcpClientPanel* c = f->TcpClient();
  c->Button_ConnectTCPIPClick(nullptr);
  ASSERT_TRUE(server_.Accept());
  ASSERT_TRUE(PumpUntil([&] { return Status() == "Connected"; }));
  // The same button closes an open connection. The state is checked without running the loop, so
  // the handler must close the socket and set the texts before it returns.
  c->Button_ConnectTCPIPClick(nullptr);
  EXPECT_FALSE(c->ClientSocketTCPIP->Active());
  EXPECT_EQ(Status(), "Disconnect");
  EXPECT_EQ(c->Edit_TCPRcvString->Text(), "");

  // Nothing listens any more: the connect fails.
  server_.Stop();
  c->Button_ConnectTCPIPClick(nullptr);
  // The refusal comes back through the window's loop, unlike the impossible addresses below, which
  // fail inside the click.
  ASSERT_TRUE(PumpUntil([&] { return Status() == "Error"; })) << Status();
  EXPECT_FALSE(c->ClientSocketTCPIP->Active());
}

TEST_F(TcpClient, TypedValuesAreStoredAndAnImpossibleAddressIsRefused) {
  TMainForm* f = StartWindow();
  TcpClientPanel* c = f->TcpClient();
  // Only digits and backspace reach the edit.
  c->Edit_IP3->SetText("");
  // Key events go to the Qt widget itself, so the key filter takes part: "a" and "-" are dropped
  // and 3, 0, 0 remain.
  QTest::keyClicks(c->Edit_IP3->Handle(), "3a0-0");
  EXPECT_EQ(c->Edit_IP3->Text(), "300");
  // The range is not checked while typing; 300 reaches both the settings in memory and the file,
  // and only Connect refuses it.
  EXPECT_EQ(SystemIni.IPMid2, 300);
  EXPECT_EQ(Key("TCP/IP", "IPMid2"), "300") << "typed values are stored as they are";
  // An emptied edit writes nothing.
  c->Edit_IP3->SetText("");
  EXPECT_EQ(Key("TCP/IP", "IPMid2"), "300");
  c->Edit_IP3->SetText("300");
  c->Button_ConnectTCPIPClick(nullptr);
  EXPECT_EQ(Status(), "Error");
  EXPECT_FALSE(c->ClientSocketTCPIP->Active());
  // The address is valid again, so the port alone, above 65535, can cause the next error.
  c->Edit_IP3->SetText("0");
  c->Edit_TCPIPPort->SetText("70000");
  c->Button_ConnectTCPIPClick(nullptr);
  EXPECT_EQ(Status(), "Error");
  EXPECT_EQ(Key("TCP/IP", "Port"), "70000");
}

TEST(TcpClientText, PortCountAndTestDoneLine) {
  // The count is the number of characters between the first blank and the first "+", at most 12.
  // Without a "+" it is 0. Without a blank it starts at the first character, so "@START_TEST+"
  // gives 11.
  const struct {
    std::string text;
    int count;
  } cases[] = {
      {"@START_TEST 101+", 3},       {"@START_TEST 1111111111111111+", 12}, {"@START_TEST 101", 0},
      {"+@START_TEST 1", 0},          {"@START_TEST+", 11},                   {"@START_TEST 1+ 2+", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(TcpStartTestPortCount(c.text), c.count) << c.text;
  // The nine values not listed are zero; the count passed decides how many are written, each as
  // four hex digits. A count of 0 leaves no blank before the "+".
  const uint16_t results[12] = {0xFFFF, 0x0000, 0x12AB};
  EXPECT_EQ(TcpTestDoneText(results, 3), "@TEST_DONE FFFF 0000 12AB+");
  EXPECT_EQ(TcpTestDoneText(results, 0), "@TEST_DONE+");
}

}  // namespace
