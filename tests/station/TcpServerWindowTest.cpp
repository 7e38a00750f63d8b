// The TCP command server of the real main window on the simulated station, driven by a line
// host on plain loopback sockets: every command, records split and sent together, records
// that get no answer, a serial number given and a production run started, read back and
// stopped over the line, and a peer that is not on the allowed list.
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "LinkStation.h"
#include "config/SystemIni.h"
#include "device/QN4812.h"
#include "fixture/PortMap.h"
#include "foundation/MsgBox.h"
#include "foundation/SystemServices.h"
#include "platform/os/Debug.h"
#include "station/Tcpipu.h"
#include "worker/PortRecord.h"

namespace {

using linktest::LinkStation;
using linktest::PlainClient;
using linktest::PumpFor;
using linktest::PumpUntil;

// A request: magic, command, port; the other bytes a pattern that the reply must carry back.
std::vector<uint8_t> Request(uint8_t command, int32_t port = 1, size_t length = 2048, const std::string& serial = "") {
  std::vector<uint8_t> r(length);
  for (size_t i = 0; i < length; ++i) r[i] = uint8_t(0x30 + i % 7);
  std::memcpy(r.data(), "dmct", 4);
  r[4] = command;
  if (length >= 12) std::memcpy(&r[8], &port, 4);
  if (length >= 32 && !serial.empty()) std::memcpy(&r[12], serial.data(), std::min<size_t>(20, serial.size()));
  return r;
}

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

template <class T>
T Field(const std::vector<uint8_t>& r, size_t offset) {
  T v{};
  if (offset + sizeof v <= r.size()) std::memcpy(&v, &r[offset], sizeof v);
  return v;
}

std::u16string Utf16At(const std::vector<uint8_t>& r, size_t offset) {
  std::u16string s;
  for (size_t i = offset; i + 1 < r.size(); i += 2) {
    const char16_t c = char16_t(r[i] | (r[i + 1] << 8));
    if (!c) break;
    s += c;
  }
  return s;
}

std::u16string Widened(const std::string& s) {
  std::u16string w;
  for (unsigned char c : s) w += char16_t(c);
  return w;
}

// Bytes of the reply that differ from the request's, as offsets.
std::vector<size_t> Changed(const std::vector<uint8_t>& request, const std::vector<uint8_t>& reply) {
  std::vector<size_t> out;
  for (size_t i = 0; i < std::min(request.size(), reply.size()); ++i)
    if (request[i] != reply[i]) out.push_back(i);
  return out;
}

class TcpServer : public LinkStation {
 protected:
  void SetUp() override {
    LinkStation::SetUp();
    Machine("0-2");
    SetKey("FUNCTION", "EnableFerrantTcpIp", "1");
    SetKey("TCP/IP", "FerrantBindAddress", "127.0.0.1");
    SetKey("TCP/IP", "FerrantPort", "0");  // the system picks a free one
  }
  int ServerPort() const { return form_->FerrantTcpIpForm->FerrantSocket->LocalPort(); }
  std::vector<uint8_t> Ask(PlainClient& c, const std::vector<uint8_t>& request) {
    EXPECT_TRUE(c.Send(request));
    return c.Receive(request.size());
  }
  std::string Log() const { return form_->FerrantTcpIpForm->MM_FerrantTcp->Text(); }
  bool Logged(const std::string& part) const { return Log().find(part) != std::string::npos; }
};

TEST_F(TcpServer, CommandsOneToSixAnswerAsTheLineHostExpects) {
  TMainForm* f = StartWindow();
  ASSERT_TRUE(f->FerrantTcpIpForm->FerrantSocket->Active());
  ASSERT_NE(ServerPort(), 0);
  EXPECT_EQ(f->FerrantTcpIpForm->LB_FerrantStatus->Caption(), "Listening on 127.0.0.1:" + std::to_string(ServerPort()));
  PlainClient c;
  ASSERT_TRUE(c.Connect(ServerPort()));
  ASSERT_TRUE(PumpUntil([&] { return Logged("Socket connect : => "); })) << Log();

  // 1: the tool name in UTF-16 with its terminator, nothing else changed.
  auto req = Request(1);
  auto rep = Ask(c, req);
  ASSERT_EQ(rep.size(), 2048u);
  EXPECT_EQ(Utf16At(rep, 44), u"QN4817LV_Fabkit");
  for (size_t i : Changed(req, rep)) EXPECT_TRUE(i >= 44 && i < 44 + 32) << i;

  // 2: 12 at offset 6, the rest as sent.
  req = Request(2);
  rep = Ask(c, req);
  EXPECT_EQ(Changed(req, rep), std::vector<size_t>{6});
  EXPECT_EQ(rep[6], 12);

  // 3: present while Start is available (port 1 holds a drive, port 4 none, 13 is no port).
  for (const auto& [port, present] : std::vector<std::pair<int, int>>{{1, 1}, {4, 0}, {13, 0}, {0, 0}}) {
    rep = Ask(c, Request(3, port, 64));
    EXPECT_EQ(Field<int32_t>(rep, 36), present) << port;
  }
  EXPECT_EQ(SelectedPortMask, 0x7u) << "the rescans found the three drives again";

  // 4: no finished run waits for Stop.
  rep = Ask(c, Request(4, 1, 64));
  EXPECT_EQ(Field<int32_t>(rep, 40), 0);

  // 5: the port's code and texts; a reply of 432 bytes carries what fits of the file name.
  rep = Ask(c, Request(5, 1, 2048));
  EXPECT_EQ(Field<int32_t>(rep, 32), PortRecords[0].StepCode * 256 + PortRecords[0].FailClass);
  EXPECT_EQ(Utf16At(rep, 428), u"dummy.txt");
  rep = Ask(c, Request(5, 1, 432));
  ASSERT_EQ(rep.size(), 432u);
  EXPECT_EQ(Field<uint16_t>(rep, 428), u'd');

  // 6: ports 0 and 13 and a serial number with a control character change nothing; port 12
  // fills the last row and gives the serial numbers; byte 20 of the row stays blank.
  const std::string serial = "LINE-SN-000000000012";
  for (const auto& [port, text] : std::vector<std::pair<int, std::string>>{
           {0, serial}, {13, serial}, {12, std::string("LINE-SN-00000000001\t")}}) {
    req = Request(6, port, 64, text);
    rep = Ask(c, req);
    EXPECT_EQ(rep, req) << "still answered, unchanged: port " << port;
  }
  EXPECT_EQ(f->BarcodeGiven, 0);
  for (int i = 0; i < kMainPorts; ++i) EXPECT_EQ(std::string(f->BarcodeSNTable[i], 21), std::string(21, ' ')) << i;
  EXPECT_TRUE(Logged("Serial number for port 12 refused (not 20 printable characters)")) << Log();
  rep = Ask(c, Request(6, 12, 64, serial));
  EXPECT_EQ(f->BarcodeGiven, 1);
  EXPECT_EQ(std::string(f->BarcodeSNTable[11], 21), serial + " ");
  EXPECT_EQ(std::string(f->BarcodeSNTable[10], 20), std::string(20, ' '));
}

TEST_F(TcpServer, RecordsSplitSentTogetherOrWithoutAnswer) {
  StartWindow();
  PlainClient c;
  ASSERT_TRUE(c.Connect(ServerPort()));

  // One record in three writes is one answer.
  auto req = Request(2);
  ASSERT_TRUE(c.Send({req.begin(), req.begin() + 3}));
  PumpFor(30);
  ASSERT_TRUE(c.Send({req.begin() + 3, req.begin() + 1000}));
  PumpFor(30);
  ASSERT_TRUE(c.Send({req.begin() + 1000, req.end()}));
  auto rep = c.Receive(2048);
  EXPECT_EQ(Changed(req, rep), std::vector<size_t>{6});

  // Two full records in one write: each answered, in order.
  auto two = Request(2), four = Request(4);
  ASSERT_TRUE(c.Send(Join(two, four)));
  rep = c.Receive(4096);
  ASSERT_EQ(rep.size(), 4096u);
  EXPECT_EQ(rep[4], 2);
  EXPECT_EQ(rep[6], 12);
  EXPECT_EQ(rep[2048 + 4], 4);
  EXPECT_EQ(Field<int32_t>(rep, 2048 + 40), 0);

  // A "dmct" inside a record's 2048 bytes is data: a command 1 hidden in a command 2 and a
  // serial number holding the magic run nothing of their own. Two short records in one
  // write are one record of both lengths, as the line host's read takes them.
  req = Request(2);
  std::memcpy(&req[100], "dmct\x01", 5);
  rep = Ask(c, req);
  EXPECT_EQ(Changed(req, rep), std::vector<size_t>{6});
  const std::string magicSerial = "SNdmct00000000000001";
  req = Request(6, 2, 2048, magicSerial);
  rep = Ask(c, req);
  EXPECT_EQ(rep, req);
  EXPECT_TRUE(c.Silent(300)) << "one record, one reply";
  EXPECT_EQ(std::string(form_->BarcodeSNTable[1], 20), magicSerial);
  two = Request(2, 1, 100);
  four = Request(4, 1, 64);
  ASSERT_TRUE(c.Send(Join(two, four)));
  rep = c.Receive(164);
  ASSERT_EQ(rep.size(), 164u);
  EXPECT_EQ(Changed(Join(two, four), rep), std::vector<size_t>{6});
  EXPECT_TRUE(c.Silent(300));

  // A wrong magic and command 9 get no answer; bytes before a magic are dropped and logged.
  auto wrong = Request(2, 1, 64);
  wrong[3] = 'x';
  ASSERT_TRUE(c.Send(wrong));
  EXPECT_TRUE(c.Silent(300));
  ASSERT_TRUE(c.Send(Request(9, 1, 64)));
  EXPECT_TRUE(c.Silent(300));
  ASSERT_TRUE(c.Send(Join({'z', 'z', 'z'}, Request(2, 1, 64))));
  rep = c.Receive(64);
  ASSERT_EQ(rep.size(), 64u);
  EXPECT_EQ(rep[6], 12);
  EXPECT_TRUE(Logged("Dropped 3 bytes before a record")) << Log();
  EXPECT_TRUE(RecentMessages().empty()) << Messages();
}

TEST_F(TcpServer, SerialNumbersThenStartRunProductionReadBackAndStop) {
  // The first drive answers slowly for a while: the commands sent during the run come before its end.
  Machine("0-2", "[Slot0]\nFault1 = vendor:C1/88 delay=500 after=2 times=6\n");
  TMainForm* f = StartWindow();
  PlainClient c;
  ASSERT_TRUE(c.Connect(ServerPort()));
  const std::string serials[3] = {"LINE0000000000000001", "LINE0000000000000002", "LINE0000000000000003"};
  for (int p = 0; p < 3; ++p) Ask(c, Request(6, p + 1, 64, serials[p]));
  ASSERT_EQ(f->BarcodeGiven, 1);

  // 7 and a 2 in one write: the 2 waits until Start has returned and 7 is answered.
  ASSERT_TRUE(c.Send(Join(Request(7, 1, 2048), Request(2, 1, 64))));
  auto rep = c.Receive(2048 + 64, 60000);
  ASSERT_EQ(rep.size(), 2048u + 64u) << Messages();
  EXPECT_EQ(rep[4], 7);
  EXPECT_EQ(rep[2048 + 4], 2);
  EXPECT_EQ(rep[2048 + 6], 12);
  ASSERT_TRUE(f->RunInProgress()) << Messages();
  EXPECT_EQ(f->RunCounters[0], 3);

  // During the run: 3 answers 0 (Start is hidden) and rescans nothing, 5 reads nothing of a
  // record its worker writes, 7 is refused by Start, 8 stops nothing.
  rep = Ask(c, Request(3, 1, 64));
  EXPECT_EQ(Field<int32_t>(rep, 36), 0);
  auto five = Request(5, 1, 2048);
  rep = Ask(c, five);
  EXPECT_EQ(rep, five);
  EXPECT_TRUE(Logged("Result of port 1 asked while its run is under way")) << Log();
  Ask(c, Request(7, 1, 64));
  EXPECT_EQ(f->RunCounters[0], 3);
  Ask(c, Request(8, 1, 64));
  EXPECT_TRUE(Logged("Stop refused")) << Log();

  ASSERT_TRUE(WaitForFinish()) << Messages();
  EXPECT_EQ(f->LastPassPortMask, 0x7u) << Messages();
  rep = Ask(c, Request(4, 1, 64));
  EXPECT_EQ(Field<int32_t>(rep, 40), 1);
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    rep = Ask(c, Request(5, p + 1, 2048));
    const PortRecord& rec = PortRecords[p];
    EXPECT_EQ(Field<int32_t>(rep, 32), rec.StepCode * 256 + rec.FailClass);
    const std::string text(rec.Report.ResultText, ::strnlen(rec.Report.ResultText, 127));
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(Utf16At(rep, 172), Widened(text));
    EXPECT_EQ(Utf16At(rep, 428), u"dummy.txt");
  }

  // 8: the reply first, then Stop powers the fixture on again; the drives carry the serials.
  rep = Ask(c, Request(8, 1, 64));
  EXPECT_EQ(rep.size(), 64u);
  ASSERT_TRUE(PumpUntil([&] { return f->StopDone == 1 && f->BTN_MultiDeviceStart2->Visible(); })) << Messages();
  EXPECT_FALSE(f->BTN_Stop->Visible());
  for (int p = 0; p < 3; ++p) {
    QN4817LV* dev = PortSlotTable[p].device;
    ASSERT_NE(dev, nullptr);
    std::vector<uint8_t> id(4096);
    ASSERT_EQ(dev->Identify(id.data(), 0, true), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(id.data()) + 4, 20), serials[p]);
  }

  f->Button2Click(f->Button2);
  EXPECT_TRUE(f->FerrantTcpIpForm->Visible());
  Application->ProcessMessages();
  EXPECT_TRUE(f->FerrantTcpIpForm->GrabToPng(Screenshot("tcp-command-server.png").string()));
}

// A blank serial number is none: command 6 for one port gives the barcode serial numbers, and
// a Start for the chosen ports whose rows stay blank is refused naming the first of them,
// before any port is prepared; with every row given the same Start runs.
TEST_F(TcpServer, AStartWithAChosenPortWithoutSerialNumberIsRefusedNamingThePort) {
  TMainForm* f = StartWindow();
  ASSERT_EQ(SelectedPortMask, 0x7u);
  PlainClient c;
  ASSERT_TRUE(c.Connect(ServerPort()));
  Ask(c, Request(6, 1, 64, "LINE0000000000000001"));
  Ask(c, Request(6, 3, 64, std::string(20, ' ')));  // printable, and still no serial number
  ASSERT_EQ(f->BarcodeGiven, 1);
  Ask(c, Request(7, 1, 64));
  EXPECT_FALSE(f->RunInProgress());
  EXPECT_EQ(f->RunCounters[0], 0) << "no port was started";
  EXPECT_NE(Messages().find("The scanned serial number of port 2 is empty: please scan it, or have the line give "
                            "it, before Start"),
            std::string::npos)
      << Messages();
  EXPECT_TRUE(f->BTN_MultiDeviceStart2->Enabled());

  ClearRecentMessages();
  Ask(c, Request(6, 2, 64, "LINE0000000000000002"));
  Ask(c, Request(7, 1, 64));
  EXPECT_NE(Messages().find("The scanned serial number of port 3 is empty"), std::string::npos) << Messages();
  EXPECT_EQ(f->RunCounters[0], 0);

  Ask(c, Request(6, 3, 64, "LINE0000000000000003"));
  Ask(c, Request(7, 1, 64));
  ASSERT_TRUE(f->RunInProgress()) << Messages();
  ASSERT_TRUE(WaitForFinish()) << Messages();
  EXPECT_EQ(f->LastPassPortMask, 0x7u) << Messages();
}

TEST_F(TcpServer, APeerNotOnTheAllowedListIsClosedAtAccept) {
  SetKey("TCP/IP", "FerrantAllowedPeers", "10.9.9.9, 10.9.9.10");
  StartWindow();
  PlainClient c;
  ASSERT_TRUE(c.Connect(ServerPort()));
  ASSERT_TRUE(c.Send(Request(2, 1, 64)));
  EXPECT_TRUE(c.ClosedByPeer());
  EXPECT_TRUE(PumpUntil([&] { return Logged("Socket refused : 127.0.0.1 => "); })) << Log();
  EXPECT_FALSE(Logged("Socket connect")) << Log();
}

// A list that names no address lets nobody in and says so in the window and the debug log;
// an empty key is no list at all: any peer, as before.
TEST_F(TcpServer, AnAllowedListThatNamesNoAddressRefusesEveryPeer) {
  struct Case {
    const char* value;
    bool refused;
  };
  const Case cases[] = {{",", true}, {" ; , ", true}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("FerrantAllowedPeers=") + c.value);
    SetKey("TCP/IP", "FerrantAllowedPeers", c.value);
    plat::ClearRecentDebugLines();
    StartWindow();
    const std::string said = "FerrantAllowedPeers names no address: every peer is refused";
    EXPECT_EQ(Logged(said), c.refused) << Log();
    bool debugLogged = false;
    for (const std::string& line : plat::RecentDebugLines())
      if (line.find("[TCP Server] " + said) != std::string::npos) debugLogged = true;
    EXPECT_EQ(debugLogged, c.refused);
    PlainClient client;
    ASSERT_TRUE(client.Connect(ServerPort()));
    if (c.refused) {
      ASSERT_TRUE(client.Send(Request(2, 1, 64)));
      EXPECT_TRUE(client.ClosedByPeer());
      EXPECT_TRUE(PumpUntil([&] { return Logged("Socket refused : 127.0.0.1 => "); })) << Log();
      EXPECT_FALSE(Logged("Socket connect")) << Log();
    } else {
      EXPECT_TRUE(PumpUntil([&] { return Logged("Socket connect : => "); })) << Log();
    }
    client.Close();
    TCloseAction action = caHide;
    form_->OnClose(form_, action);
    delete form_;
    form_ = nullptr;
  }
}

TEST_F(TcpServer, AFailureToListenShowsInBothWindows) {
  // Another program holds the port.
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const std::string port = std::to_string(ntohs(a.sin_port));
  SetKey("TCP/IP", "FerrantPort", port);

  TMainForm* f = StartWindow();
  ::close(holder);
  EXPECT_FALSE(f->FerrantTcpIpForm->FerrantSocket->Active());
  const std::string status = f->FerrantTcpIpForm->LB_FerrantStatus->Caption();
  EXPECT_EQ(status.rfind("TCP server cannot listen on 127.0.0.1:" + port + ": ", 0), 0u) << status;
  EXPECT_EQ(f->LB_Status1->Caption(), status);
  EXPECT_TRUE(Logged("Socket Listen Fail : 127.0.0.1:" + port)) << Log();
}

TEST_F(TcpServer, TheServerListensOnlyWhenSwitchedOnAndStopsWithTheWindow) {
  SetKey("FUNCTION", "EnableFerrantTcpIp", "0");
  TMainForm* f = StartWindow();
  EXPECT_FALSE(f->FerrantTcpIpForm->FerrantSocket->Active());
  TCloseAction action = caHide;
  f->OnClose(f, action);
  EXPECT_EQ(f->FerrantTcpIpForm, nullptr) << "the close handler destroys the server window";
  delete form_;
  form_ = nullptr;
}

// The line never races the finish: command 7 sent during the finish's power-off pauses is
// refused as during the run, command 5 then reports the run that ended, and command 7 while
// that run waits for Stop is refused at once, without a box, the server answering on.
TEST_F(TcpServer, StartDuringTheFinishOrWhileARunWaitsForStopIsRefusedAndTheServerAnswersOn) {
  Machine("0-2", "[Slot1]\nFault1 = lib:ZyrPtestDownloadIsp status=01/02\n");
  TMainForm* f = StartWindow();
  PlainClient c;
  ASSERT_TRUE(c.Connect(ServerPort()));
  const std::thread::id ui = std::this_thread::get_id();
  bool asked = false;
  size_t answered = 0;
  SetPumpDelayHook([&](uint32_t ms) {
    if (std::this_thread::get_id() == ui && f->FinishInProgress && f->RunCounters[2] != 0 && !asked) {
      asked = true;
      answered = Ask(c, Request(7, 1, 64)).size();
    }
    return ms;
  });
  Ask(c, Request(7, 1, 64));
  ASSERT_TRUE(f->RunInProgress()) << Messages();
  ASSERT_TRUE(WaitForFinish()) << Messages();
  SetPumpDelayHook(nullptr);
  EXPECT_TRUE(asked) << "the finish paused";
  EXPECT_EQ(answered, 64u);
  EXPECT_EQ(f->RunCounters[0], 3) << "no second run";
  EXPECT_EQ(f->LastPassPortMask, 0x5u) << Messages();
  EXPECT_EQ(Field<int32_t>(Ask(c, Request(5, 2, 2048)), 32) >> 8, 0x40) << "port 2's failed ISP download";

  ClearRecentMessages();
  const auto rep = Ask(c, Request(7, 1, 64));
  EXPECT_EQ(rep.size(), 64u);
  EXPECT_TRUE(Logged("Start refused: the finished run waits for Stop")) << Log();
  EXPECT_EQ(Messages(), "") << "no box waits for an operator";
  EXPECT_EQ(f->RunCounters[0], 3);
  EXPECT_EQ(Ask(c, Request(2, 1, 64)).size(), 64u) << "the server answers on";
  EXPECT_TRUE(f->BTN_Stop->Visible());
}

// A box waits for its answer (the test answers it after the exchanges below): Start's error
// box, opened by a line host's command 7 or by the operator's Start. Meanwhile every peer is
// answered; a command that acts is refused with its reply, as a start during a run is, and
// the command in its box is not run again.
TEST_F(TcpServer, WhileABoxIsOpenEveryPeerIsAnsweredAndNoCommandRunsTwice) {
  SetConfigKey("FailTimeOut", "10s");  // Start's box: "... is not a number of seconds ..."
  TMainForm* f = StartWindow();
  PlainClient a, b;
  ASSERT_TRUE(a.Connect(ServerPort()));
  ASSERT_TRUE(b.Connect(ServerPort()));
  struct Case {
    const char* name;
    size_t command7;  // command 7 of peer a, this long; 0: the operator's Start
    const char* inWork;
  };
  // A full record is served from its socket's read event, a short one from the silence timer.
  for (const Case& c : {Case{"command 7's box, a full record", 2048, "another command is in work"},
                        Case{"command 7's box, a short record", 64, "another command is in work"},
                        Case{"the operator's Start's box", 0, "a Start is under way"}}) {
    SCOPED_TRACE(c.name);
    ClearRecentMessages();
    int boxes = 0;
    std::vector<uint8_t> count, result, start, present, serial, stop;
    const auto quick = [](PlainClient& p, const std::vector<uint8_t>& request) {
      EXPECT_TRUE(p.Send(request));
      return p.Receive(request.size(), 5000);
    };
    TScopedModalAnswerer box([&](const TModalRequest& r) -> std::optional<TModalResult> {
      if (r.text.find("FailTimeOut = 10s") == std::string::npos || boxes++) return mrOk;
      count = quick(b, Request(2, 1, 64));
      result = quick(a, Request(5, 2, 2048));
      start = quick(b, Request(7, 1, 64));
      present = quick(b, Request(3, 1, 64));
      serial = quick(a, Request(6, 1, 64, "FKBOX000000000000001"));
      stop = quick(b, Request(8, 1, 64));
      return mrOk;
    });
    if (c.command7) {
      EXPECT_EQ(Ask(a, Request(7, 1, c.command7)).size(), c.command7) << "command 7 answered after its box";
    } else {
      f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
    }
    EXPECT_EQ(boxes, 1) << "the second command 7 was not run: " << Messages();
    ASSERT_EQ(count.size(), 64u);
    EXPECT_EQ(count[6], 12);
    EXPECT_EQ(result.size(), 2048u) << "command 5 answered";
    EXPECT_EQ(start.size(), 64u);
    EXPECT_TRUE(Logged(std::string("Start refused: ") + c.inWork)) << Log();
    EXPECT_EQ(Field<int32_t>(present, 36), 0);
    EXPECT_TRUE(Logged(std::string("Rescan refused: ") + c.inWork)) << Log();
    EXPECT_EQ(serial.size(), 64u);
    EXPECT_TRUE(Logged(std::string("Serial number for port 1 refused: ") + c.inWork)) << Log();
    EXPECT_NE(std::string(f->BarcodeSNTable[0], 20), "FKBOX000000000000001");
    EXPECT_EQ(stop.size(), 64u);
    EXPECT_TRUE(Logged(std::string("Stop refused: ") + c.inWork)) << Log();
    EXPECT_FALSE(f->RunInProgress());
    EXPECT_EQ(f->RunCounters[0], 0) << "no run started";
    EXPECT_EQ(Ask(b, Request(2, 1, 64)).size(), 64u) << "the server answers on after the box";
  }
}

}  // namespace
