#include "station/Tcpipu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/SystemIni.h"
#include "platform/os/Clock.h"
#include "platform/os/Debug.h"
#include "platform/os/IniFile.h"
#include "station/StationHost.h"

TFM_FerrantTcpIp* FM_FerrantTcpIp = nullptr;

namespace {

constexpr uint8_t kMagicBytes[4] = {'d', 'm', 'c', 't'};
constexpr size_t kMagicSize = sizeof kMagicBytes;

size_t FindMagic(const std::vector<uint8_t>& bytes, size_t from) {
  if (bytes.size() < kMagicSize) return std::string::npos;
  for (size_t i = from; i + kMagicSize <= bytes.size(); ++i)
    if (std::memcmp(&bytes[i], kMagicBytes, kMagicSize) == 0) return i;
  return std::string::npos;
}

// How many bytes at the end could be the start of a magic still arriving.
size_t MagicPrefixAtEnd(const std::vector<uint8_t>& bytes) {
  for (size_t n = std::min(bytes.size(), kMagicSize - 1); n > 0; --n)
    if (std::memcmp(&bytes[bytes.size() - n], kMagicBytes, n) == 0) return n;
  return 0;
}

std::vector<std::string> SplitPeers(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text + ",") {
    if (c == ',' || c == ' ' || c == ';' || c == '\t') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  return out;
}

}  // namespace

// ---- Records ------------------------------------------------------------------------

void TcpRecordFramer::Append(const uint8_t* data, size_t size) {
  if (data && size) bytes_.insert(bytes_.end(), data, data + size);
}

std::optional<std::vector<uint8_t>> TcpRecordFramer::Next(bool silent, size_t* dropped) {
  size_t lost = 0;
  const size_t at = FindMagic(bytes_, 0);
  if (at == std::string::npos) {
    const size_t keep = silent ? 0 : MagicPrefixAtEnd(bytes_);
    lost = bytes_.size() - keep;
    bytes_.erase(bytes_.begin(), bytes_.end() - static_cast<long>(keep));
  } else if (at > 0) {
    lost = at;
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<long>(at));
  }
  if (dropped) *dropped = lost;
  if (bytes_.size() < kMagicSize) return std::nullopt;

  size_t end = std::string::npos;
  const size_t next = FindMagic(bytes_, kMagicSize);
  if (next != std::string::npos && next <= kTcpRecordMax) end = next;
  else if (bytes_.size() >= kTcpRecordMax) end = kTcpRecordMax;
  else if (silent) end = bytes_.size();
  if (end == std::string::npos) return std::nullopt;
  std::vector<uint8_t> record(bytes_.begin(), bytes_.begin() + static_cast<long>(end));
  bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<long>(end));
  return record;
}

bool TcpRequest::Answered() const {
  return record.Magic == kTcpCommandMagic && record.Command >= kTcpToolNameQuery && record.Command <= kTcpStop;
}

int TcpRequest::PortIndex() const { return record.Port >= 1 && record.Port <= 12 ? record.Port - 1 : -1; }

TcpRequest DecodeTcpRequest(const uint8_t* data, size_t size) {
  TcpRequest r;
  r.length = std::min(size, kTcpRecordMax);
  if (data && r.length) std::memcpy(&r.record, data, r.length);
  return r;
}

void PutTcpText(uint16_t* field, size_t units, const std::string& text) {
  if (!field || units == 0) return;
  const size_t n = std::min(text.size(), units - 1);
  for (size_t i = 0; i < n; ++i) field[i] = static_cast<unsigned char>(text[i]);
  field[n] = 0;
}

bool TcpSerialNumberUsable(const char (&serial)[20]) {
  for (char c : serial)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
  return true;
}

FerrantServerSettings ReadFerrantServerSettings() {
  FerrantServerSettings s;
  plat::IniFile ini(SystemIniPath());
  s.bindAddress = ini.ReadString("TCP/IP", "FerrantBindAddress", "");
  s.port = ini.ReadInteger("TCP/IP", "FerrantPort", kFerrantDefaultPort);
  const std::string peers = ini.ReadString("TCP/IP", "FerrantAllowedPeers", "");
  s.peerListGiven = !peers.empty();
  s.allowedPeers = SplitPeers(peers);
  return s;
}

bool FerrantPeerAllowed(const FerrantServerSettings& settings, const std::string& address) {
  if (settings.allowedPeers.empty()) return !settings.peerListGiven;
  return std::find(settings.allowedPeers.begin(), settings.allowedPeers.end(), address) != settings.allowedPeers.end();
}

// ---- The window ---------------------------------------------------------------------

TFM_FerrantTcpIp::TFM_FerrantTcpIp(TComponent* owner) : TForm(owner) {
  SetName("FM_FerrantTcpIp");
  SetCaption("Ferrant TcpIp");
  SetBorderStyle(bsSingle);
  SetBorderIcons(biSystemMenu | biMinimize);
  SetPosition(poScreenCenter);
  SetClientWidth(520);
  SetClientHeight(360);
  if (!FM_FerrantTcpIp) FM_FerrantTcpIp = this;

  MM_FerrantTcp = new TMemo(this, this);
  MM_FerrantTcp->SetName("MM_FerrantTcp");
  MM_FerrantTcp->SetAlign(alClient);
  MM_FerrantTcp->SetReadOnly(true);
  MM_FerrantTcp->SetScrollBars(ssVertical);
  MM_FerrantTcp->Clear();

  FerrantSocket = new TServerSocket(this);
  FerrantSocket->SetName("FerrantSocket");
  FerrantSocket->SetPort(kFerrantDefaultPort);
  FerrantSocket->OnAccept = [this](TObject* s, TCustomWinSocket* c) { FerrantSocketAccept(s, c); };
  FerrantSocket->OnClientRead = [this](TObject* s, TCustomWinSocket* c) { FerrantSocketClientRead(s, c); };
  FerrantSocket->OnClientError = [this](TObject* s, TCustomWinSocket* c, TErrorEvent e, int& code) {
    FerrantSocketClientError(s, c, e, code);
  };
  FerrantSocket->OnClientDisconnect = [this](TObject* s, TCustomWinSocket* c) { FerrantSocketClientDisconnect(s, c); };

  TM_Silence = new TTimer(this);
  TM_Silence->SetName("TM_Silence");
  TM_Silence->SetEnabled(false);
  TM_Silence->SetInterval(20);
  TM_Silence->OnTimer = Handler(this, &TFM_FerrantTcpIp::TM_SilenceTimer);
}

TFM_FerrantTcpIp::~TFM_FerrantTcpIp() {
  FerrantSocket->OnAccept = nullptr;
  FerrantSocket->OnClientRead = nullptr;
  FerrantSocket->OnClientError = nullptr;
  FerrantSocket->OnClientDisconnect = nullptr;
  FerrantSocket->SetActive(false);
  if (FM_FerrantTcpIp == this) FM_FerrantTcpIp = nullptr;
}

void TFM_FerrantTcpIp::Log(const std::string& what) {
  const plat::LocalTime t = plat::LocalNow();
  char line[400];
  std::snprintf(line, sizeof line, "%s => %04d/%02d/%02d %02d:%02d:%02d", what.c_str(), t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  MM_FerrantTcp->Lines()->Add(line);
  plat::DebugOut(std::string("[TCP Server] ") + line);
}

void TFM_FerrantTcpIp::ActivateServer() {
  if (FerrantSocket->Active()) return;
  settings_ = ReadFerrantServerSettings();
  FerrantSocket->SetBindAddress(settings_.bindAddress);
  FerrantSocket->SetPort(settings_.port);
  FerrantSocket->SetActive(true);
  if (settings_.peerListGiven && settings_.allowedPeers.empty())
    Log("FerrantAllowedPeers names no address: every peer is refused");
  if (!FerrantSocket->Active())
    Log("Socket Listen Fail : " + (settings_.bindAddress.empty() ? std::string("*") : settings_.bindAddress) + ":" +
        std::to_string(settings_.port) + " " + FerrantSocket->LastError());
}

void TFM_FerrantTcpIp::DeactivateServer() {
  FerrantSocket->SetActive(false);
  peers_.clear();
  TM_Silence->SetEnabled(false);
}

void TFM_FerrantTcpIp::FerrantSocketAccept(TObject*, TCustomWinSocket* socket) {
  const std::string address = socket->RemoteAddress();
  if (!FerrantPeerAllowed(settings_, address)) {
    // Not one of the line hosts named in FerrantAllowedPeers: closed before it can send.
    Log("Socket refused : " + address);
    socket->Close();
    return;
  }
  peers_[socket->Id()] = Peer{};
  Log("Socket connect :");
}

void TFM_FerrantTcpIp::FerrantSocketClientRead(TObject*, TCustomWinSocket* socket) {
  auto it = peers_.find(socket->Id());
  const int n = socket->ReceiveLength();
  if (n < 1) {
    // A peer cannot raise a box nobody may be there to close.
    Log("Recevied data but len = 0");
    return;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  const int got = socket->ReceiveBuf(bytes.data(), n);
  if (it == peers_.end()) return;  // a refused peer's last bytes
  it->second.framer.Append(bytes.data(), static_cast<size_t>(std::max(got, 0)));
  it->second.lastByteMs = plat::TickCountMs();
  ServeRecords();
}

void TFM_FerrantTcpIp::FerrantSocketClientError(TObject*, TCustomWinSocket*, TErrorEvent, int& errorCode) {
  Log("Socket Error : " + std::to_string(errorCode));
  errorCode = 0;
}

void TFM_FerrantTcpIp::FerrantSocketClientDisconnect(TObject*, TCustomWinSocket* socket) {
  if (peers_.erase(socket->Id())) Log("Socket disconnect :");
}

void TFM_FerrantTcpIp::TM_SilenceTimer(TObject*) { ServeRecords(); }

void TFM_FerrantTcpIp::ServeRecords() {
  bool pending = false;
  if (!commandRunning_ && !(host_ && host_->StartUnderWay())) {
    bool served = true;
    while (served) {  // a command may have let more records arrive meanwhile
      served = false;
      std::vector<uint64_t> ids;
      for (const auto& [id, peer] : peers_) ids.push_back(id);
      for (uint64_t id : ids) {
        for (;;) {
          auto it = peers_.find(id);
          if (it == peers_.end()) break;
          const bool silent = plat::TickCountMs() - it->second.lastByteMs >= kTcpRecordSilenceMs;
          size_t dropped = 0;
          auto record = it->second.framer.Next(silent, &dropped);
          if (dropped) Log("Dropped " + std::to_string(dropped) + " bytes before a record :");
          if (!record) break;
          HandleRemoteCommand(id, *record);
          served = true;
        }
      }
    }
  }
  for (const auto& [id, peer] : peers_)
    if (peer.framer.Pending()) pending = true;
  TM_Silence->SetEnabled(pending);
}

void TFM_FerrantTcpIp::HandleRemoteCommand(uint64_t connection, const std::vector<uint8_t>& bytes) {
  TcpRequest request = DecodeTcpRequest(bytes.data(), bytes.size());
  if (!request.Answered()) {
    plat::DebugOut("[TCP Server] record without answer: magic " + std::to_string(request.record.Magic) +
                   ", command " + std::to_string(request.record.Command));
    return;
  }
  struct Running {
    bool& flag;
    explicit Running(bool& f) : flag(f) { flag = true; }
    ~Running() { flag = false; }
  } running(commandRunning_);
  TcpCommandRecord& r = request.record;
  const int port = request.PortIndex();
  switch (r.Command) {
    case kTcpToolNameQuery:
      PutTcpText(r.ToolName, std::size(r.ToolName), kTcpToolName);
      break;
    case kTcpPortCountQuery:
      r.PortCount = 12;
      break;
    case kTcpDevicePresent:
      r.DevicePresent = host_ && host_->StartAvailable() && port >= 0 && host_->PortAttached(port) ? 1 : 0;
      if (host_) host_->PressScan();
      break;
    case kTcpAwaitingStopQuery:
      r.AwaitingStop = host_ && host_->AwaitingStop() ? 1 : 0;
      break;
    case kTcpPortResult: {
      uint8_t step = 0, failClass = 0;
      std::string text;
      if (port < 0 || !host_) break;
      if (!host_->PortResult(port, step, failClass, text)) {
        // The worker still writes the record: nothing is read from it.
        Log("Result of port " + std::to_string(port + 1) + " asked while its run is under way :");
        break;
      }
      r.ResultCode = int32_t(step) * 256 + failClass;
      PutTcpText(r.ResultText, std::size(r.ResultText), text);
      PutTcpText(r.LogFileName, std::size(r.LogFileName), kTcpLogFileName);
      break;
    }
    case kTcpSerialNumber:
      if (port < 0 || !host_) break;
      if (!TcpSerialNumberUsable(r.SerialNumber)) {
        Log("Serial number for port " + std::to_string(port + 1) + " refused (not 20 printable characters) :");
        break;
      }
      host_->GiveSerialNumber(port, r.SerialNumber);
      break;
    case kTcpStart:
      if (host_) host_->PressStart();  // the reply follows when Start has returned
      break;
    case kTcpStop:
      Reply(connection, request);  // the reply goes first
      if (!host_) return;
      if (host_->AwaitingStop()) host_->PressStop();
      else Log("Stop refused: no finished run waits for it :");
      return;
  }
  Reply(connection, request);
}

void TFM_FerrantTcpIp::Reply(uint64_t connection, const TcpRequest& request) {
  // Found again by its number: a Start lets messages run, and the peer may have gone.
  TCustomWinSocket* socket = FerrantSocket->FindConnection(connection);
  if (!socket) return;
  socket->SendBuf(&request.record, static_cast<int>(request.length));
}
