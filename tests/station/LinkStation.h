#pragma once
// The real main window offscreen on a scratch copy of the laid-out station (kit settings and
// configurations, a machine of its own), for the production-line links; a line host on plain
// loopback sockets; the window's loop run while a test waits. Every box is answered "OK".
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/Mp4817lvu.h"
#include "foundation/MsgBox.h"
#include "platform/os/IniFile.h"
#include "platform/os/Paths.h"
#include "platform/storage/Storage.h"
#include "support/TestSupport.h"

namespace linktest {

namespace fs = std::filesystem;

// Runs the window's loop until done() holds or the time is up.
template <class F>
bool PumpUntil(F done, int ms = 20000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    Application->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

inline void PumpFor(int ms) {
  PumpUntil([] { return false; }, ms);
}

class LinkStation : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::ReleaseStorageBackend();
    fktest::CopyFreshStation(dir_.path());
    plat::SetProgramFolder(dir_.str());
    plat::SetMachineRoot(dir_.str() + "machine/");
    ClearRecentMessages();
  }
  void TearDown() override {
    if (form_) {
      TCloseAction action = caHide;
      if (form_->OnClose) form_->OnClose(form_, action);
      delete form_;
    }
    plat::ReleaseStorageBackend();
  }
  // Drives in the slots of `populated` ("0-2") on the PCIe fixture; `slots` adds sections.
  void Machine(const std::string& populated, const std::string& slots = "") {
    dir_.Write("machine/Station.ini", "[Machine]\nFixture=PCIe\nSlots=12\nPopulated=" + populated +
                                          "\nDriver=Miniport\nSystemLetter=C\n\n[Defaults]\nModel=QN4817LV NVMe SSD "
                                          "512GB\nFirmware=SIM10000\nCapacity=512GB\n\n" + slots);
  }
  void SetKey(const char* section, const char* key, const std::string& value) {
    plat::IniFile ini(dir_.str() + "System.ini");
    ASSERT_TRUE(ini.WriteString(section, key, value));
  }
  // A [TESTPROCEDURE] key of the configuration the window loads.
  void SetConfigKey(const char* key, const std::string& value) {
    plat::IniFile ini(dir_.str() + "Config/Default.ini");
    ASSERT_TRUE(ini.WriteString("TESTPROCEDURE", key, value));
  }
  std::string Key(const char* section, const char* key) {
    plat::IniFile ini(dir_.str() + "System.ini");
    return ini.ReadString(section, key, "");
  }
  TMainForm* StartWindow() {
    form_ = new TMainForm(nullptr);
    if (form_->OnCreate) form_->OnCreate(form_);
    form_->Show();
    Application->ProcessMessages();
    return form_;
  }
  bool RunFinished() const {
    return !form_->RunInProgress() && !form_->TM_WaitInitializeCardFinish->Enabled() && form_->BTN_Stop->Visible();
  }
  bool WaitForFinish(int seconds = 120) {
    return PumpUntil([this] { return RunFinished(); }, seconds * 1000);
  }
  std::string Messages() const {
    std::string all;
    for (const MsgBoxRecord& m : RecentMessages()) all += "[" + m.title + "] " + m.text + "\n";
    return all;
  }
  fs::path Screenshot(const std::string& name) const {
    fs::create_directories(fktest::BuildDir() / "screenshots");
    return fktest::BuildDir() / "screenshots" / name;
  }

  fktest::ScratchDir dir_{"station-links"};
  TMainForm* form_ = nullptr;
  TScopedModalAnswerer answer_{[](const TModalRequest&) { return std::optional<TModalResult>(mrOk); }};
};

// A line host on a plain non-blocking socket; its waits run the window's loop.
class PlainClient {
 public:
  ~PlainClient() { Close(); }
  // receiveBuffer > 0: the system's receive buffer of this end, in bytes.
  bool Connect(int port, int receiveBuffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return false;
    if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
    const int r = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (r != 0 && errno != EINPROGRESS) return false;
    return PumpUntil([this] {
      pollfd p{fd_, POLLOUT, 0};
      return ::poll(&p, 1, 0) == 1;
    });
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool Send(const std::vector<uint8_t>& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // What the system takes of the bytes now, without waiting; -1 once the peer has gone.
  ssize_t SendSome(const uint8_t* data, size_t size) {
    const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return n;
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
  // Reads until n bytes came (pumping); what came.
  std::vector<uint8_t> Receive(size_t n, int ms = 20000) {
    std::vector<uint8_t> got;
    PumpUntil([&] {
      uint8_t buf[4096];
      const ssize_t k = ::recv(fd_, buf, std::min(sizeof buf, n - got.size()), 0);
      if (k > 0) got.insert(got.end(), buf, buf + k);
      if (k == 0) closed_ = true;
      return got.size() >= n || closed_;
    }, ms);
    return got;
  }
  // Nothing arrives within ms (the window's loop runs meanwhile).
  bool Silent(int ms) { return Receive(1, ms).empty() && !closed_; }
  bool ClosedByPeer(int ms = 5000) {
    Receive(1, ms);
    return closed_;
  }

 private:
  int fd_ = -1;
  bool closed_ = false;
};

}  // namespace linktest
