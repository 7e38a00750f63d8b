// The command server's window under load, on a station of its own (a host that only counts
// what is asked of it): a burst piled up during a Start is served in turns with every peer
// in turn, a peer that reads none of its replies is closed, and the log keeps its newest
// lines.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "LinkStation.h"
#include "station/Tcpipu.h"
#include "support/QuietStationHost.h"

namespace {

using linktest::PlainClient;
using linktest::PumpFor;
using linktest::PumpUntil;

struct CountingHost : QuietStationHost {
  bool startUnderWay = false;
  std::string asked;  // 's' a rescan (command 3), 'w' an awaiting-Stop query (command 4)
  std::function<void()> firstScan;
  void PressScan() override {
    asked += 's';
    if (asked == "s" && firstScan) firstScan();
    // A rescan takes its time: a burst of them is long work for the window's thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  bool StartUnderWay() const override { return startUnderWay; }
  bool AwaitingStop() const override {
    const_cast<CountingHost*>(this)->asked += 'w';
    return false;
  }
};

std::vector<uint8_t> Record(uint8_t command, size_t length = kTcpRecordMax) {
  std::vector<uint8_t> r(length, 0x20);
  std::memcpy(r.data(), "dmct", 4);
  r[4] = command;
  r[8] = 1;  // port 1
  return r;
}

std::vector<uint8_t> Records(uint8_t command, size_t count) {
  std::vector<uint8_t> all;
  const std::vector<uint8_t> one = Record(command);
  for (size_t i = 0; i < count; ++i) all.insert(all.end(), one.begin(), one.end());
  return all;
}

class TcpServerLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.SetHost(&host_);
    server_.FerrantSocket->SetBindAddress("127.0.0.1");
    server_.FerrantSocket->SetPort(0);
    server_.FerrantSocket->SetActive(true);
    ASSERT_TRUE(server_.FerrantSocket->Active());
  }
  int Port() const { return server_.FerrantSocket->LocalPort(); }
  std::string Log() const { return server_.MM_FerrantTcp->Text(); }
  bool Logged(const std::string& part) const { return Log().find(part) != std::string::npos; }
  bool Connect(PlainClient& c, int receiveBuffer = 0) {
    const size_t before = server_.FerrantSocket->ActiveConnections();
    return c.Connect(Port(), receiveBuffer) &&
           PumpUntil([&] { return size_t(server_.FerrantSocket->ActiveConnections()) > before; });
  }

  CountingHost host_;
  TFM_FerrantTcpIp server_{nullptr};
};

TEST_F(TcpServerLoad, ABurstPiledUpDuringAStartIsServedInTurnsEveryPeerInTurn) {
  PlainClient burst, other;
  ASSERT_TRUE(Connect(burst));
  ASSERT_TRUE(Connect(other));
  host_.startUnderWay = true;
  const size_t count = 300;
  ASSERT_TRUE(burst.Send(Records(kTcpDevicePresent, count)));
  ASSERT_TRUE(other.Send(Record(kTcpAwaitingStopQuery)));
  PumpFor(500);  // every byte is in; nothing is served while Start runs
  ASSERT_EQ(host_.asked, "");

  // The loop runs between turns: a call posted at the first rescan runs before the last.
  size_t askedWhenLoopRan = 0;
  bool loopRan = false;
  host_.firstScan = [&] {
    Application->Post([&] {
      loopRan = true;
      askedWhenLoopRan = host_.asked.size();
    });
  };
  host_.startUnderWay = false;
  ASSERT_TRUE(PumpUntil([&] { return host_.asked.size() == count + 1; }, 60000)) << host_.asked.size();
  ASSERT_TRUE(loopRan);
  EXPECT_LT(askedWhenLoopRan, count) << "one turn served the whole burst";
  EXPECT_LT(host_.asked.find('w'), 3u) << "the other peer waited for the whole burst";
  EXPECT_EQ(burst.Receive(count * kTcpRecordMax).size(), count * kTcpRecordMax);
  EXPECT_EQ(other.Receive(kTcpRecordMax).size(), kTcpRecordMax);
}

TEST_F(TcpServerLoad, APeerThatReadsNoRepliesIsClosedAndLogged) {
  PlainClient deaf, reader;
  ASSERT_TRUE(Connect(deaf, 4096));
  ASSERT_TRUE(Connect(reader));
  const std::vector<uint8_t> chunk = Records(kTcpPortCountQuery, 64);
  size_t sent = 0, at = 0;
  bool gone = false;
  // Far more than the station keeps for it, and than the systems' buffers between.
  while (sent < (size_t(256) << 20) && !gone) {
    const ssize_t n = deaf.SendSome(chunk.data() + at, chunk.size() - at);
    if (n < 0) gone = true;
    if (n > 0) {
      sent += size_t(n);
      at = (at + size_t(n)) % chunk.size();
    }
    Application->ProcessMessages();
  }
  ASSERT_TRUE(gone) << sent << " bytes sent\n" << Log();
  EXPECT_TRUE(Logged("Socket closed : 127.0.0.1 reads no replies, ")) << Log();
  EXPECT_TRUE(Logged("Socket disconnect :")) << Log();
  EXPECT_EQ(server_.FerrantSocket->ActiveConnections(), 1);
  // The other peer is served as before.
  const std::vector<uint8_t> two = Record(kTcpPortCountQuery);
  ASSERT_TRUE(reader.Send(two));
  const std::vector<uint8_t> rep = reader.Receive(two.size());
  ASSERT_EQ(rep.size(), two.size());
  EXPECT_EQ(rep[6], 12);
}

TEST_F(TcpServerLoad, TheLogKeepsItsNewestLines) {
  for (int i = 1; i <= kFerrantLogLines + 150; ++i) {
    int code = i;
    server_.FerrantSocketClientError(nullptr, nullptr, eeReceive, code);
  }
  TStrings* lines = server_.MM_FerrantTcp->Lines();
  ASSERT_EQ(lines->Count(), kFerrantLogLines);
  EXPECT_EQ(lines->Get(0).rfind("Socket Error : 151 => ", 0), 0u) << lines->Get(0);
  EXPECT_EQ(lines->Get(kFerrantLogLines - 1).rfind("Socket Error : " + std::to_string(kFerrantLogLines + 150) + " => ", 0),
            0u);
}

}  // namespace
