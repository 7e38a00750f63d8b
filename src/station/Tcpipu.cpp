#include "station/Tcpipu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/SystemIni.h"
#include "platform/os/Clock.h"
#include "platform/os/Debug.h"
#include "platform/os/IniFile.h"
#include "platform/ui/Forms.h"
#include "station/StationHost.h"

// Set by the first window constructed and cleared when that same window is destroyed; a further
// window leaves it alone.
TFM_FerrantTcpIp* FM_FerrantTcpIp = nullptr;

namespace {

constexpr uint8_t kMagicBytes[4] = {'d', 'm', 'c', 't'};
constexpr size_t kMagicSize = sizeof kMagicBytes;

// The first magic at or after `from`, or npos.
size_t FindMagic(const std::vector<uint8_t>& bytes, size_t from) {
  for (size_t i = from; i + kMagicSize <= bytes.size(); ++i) {
    const void* at = std::memchr(&bytes[i], kMagicBytes[0], bytes.size() - kMagicSize + 1 - i);
    if (!at) break;
    i = size_t(static_cast<const uint8_t*>(at) - bytes.data());
    if (std::memcmp(&bytes[i], kMagicBytes, kMagicSize) == 0) return i;
  }
  return std::string::npos;
}

// How many bytes at the end could be the start of a magic still arriving.
size_t MagicPrefixAtEnd(const std::vector<uint8_t>& bytes, size_t from) {
  for (size_t n = std::min(bytes.size() - from, kMagicSize - 1); n > 0; --n)
    if (std::memcmp(&bytes[bytes.size() - n], kMagicBytes, n) == 0) return n;
  return 0;
}

// The added comma closes the last entry. Empty pieces are skipped, so "a, b;;c" gives a, b and c.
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
  if (Pending() < kMagicSize || std::memcmp(&bytes_[head_], kMagicBytes, kMagicSize) != 0) {
    const size_t at = FindMagic(bytes_, head_);
    const size_t from = at == std::string::npos ? bytes_.size() - (silent ? 0 : MagicPrefixAtEnd(bytes_, head_)) : at;
    lost = from - head_;
    head_ = from;
  }
  if (dropped) *dropped = lost;
  std::optional<std::vector<uint8_t>> record;
  // A magic further on is data of this record: only its length or the silence ends it.
  const size_t length = Pending() >= kTcpRecordMax ? kTcpRecordMax : silent ? Pending() : 0;
  if (length >= kMagicSize) {
    record.emplace(bytes_.begin() + static_cast<long>(head_), bytes_.begin() + static_cast<long>(head_ + length));
    head_ += length;
  }
  // The taken bytes go once they are half the buffer: each byte is moved at most once more.
  if (head_ == bytes_.size()) {
    bytes_.clear();
    head_ = 0;
  } else if (head_ > bytes_.size() / 2) {
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<long>(head_));
    head_ = 0;
  }
  return record;
}

bool TcpRequest::Answered() const {
  return record.Magic == kTcpCommandMagic && record.Command >= kTcpToolNameQuery && record.Command <= kTcpStop;
}

int TcpRequest::PortIndex() const { return record.Port >= 1 && record.Port <= 12 ? record.Port - 1 : -1; }

TcpRequest DecodeTcpRequest(const uint8_t* data, size_t size) {
  TcpRequest r;
  // The length is kept because the reply is sent with just as many bytes as the request had.
  r.length = std::min(size, kTcpRecordMax);
  // The copy takes the fields in the machine's byte order: on a little-endian one the bytes "dmct"
  // read as 0x74636D64, the value Answered compares with.
  if (data && r.length) std::memcpy(&r.record, data, r.length);
  return r;
}

void PutTcpText(uint16_t* field, size_t units, const std::string& text) {
  if (!field || units == 0) return;
  // One unit is reserved for the terminator, so a field of 64 takes at most 63 characters. Units
  // behind the terminator keep what the request held.
  const size_t n = std::min(text.size(), units - 1);
  // The cast to unsigned char prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
  for (size_t i = 0; i < n; ++i) field[i] = static_cast<unsigned char>(text[i]);
  field[n] = 0;
}

// All 20 bytes are tested, so a number ended early by a zero byte fails; it has to be filled up
// with blanks.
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

  LB_FerrantStatus = new TLabel(this, this);
  LB_FerrantStatus->SetName("LB_FerrantStatus");
  LB_FerrantStatus->SetAlign(alTop);
  LB_FerrantStatus->SetCaption("");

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

  TM_InBox = new TTimer(this);
  TM_InBox->SetName("TM_InBox");
  TM_InBox->SetEnabled(false);
  TM_InBox->SetInterval(20);
  TM_InBox->OnTimer = Handler(this, &TFM_FerrantTcpIp::TM_InBoxTimer);
}

TFM_FerrantTcpIp::~TFM_FerrantTcpIp() {
  FerrantSocket->OnAccept = nullptr;
  FerrantSocket->OnClientRead = nullptr;
  FerrantSocket->OnClientError = nullptr;
  FerrantSocket->OnClientDisconnect = nullptr;
  FerrantSocket->SetActive(false);
  *alive_ = false;
  if (FM_FerrantTcpIp == this) FM_FerrantTcpIp = nullptr;
}

void TFM_FerrantTcpIp::Log(const std::string& what) {
  const plat::LocalTime t = plat::LocalNow();
  char line[400];
  std::snprintf(line, sizeof line, "%s => %04d/%02d/%02d %02d:%02d:%02d", what.c_str(), t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  TStrings* lines = MM_FerrantTcp->Lines();
  lines->Add(line);
  // A server up for months logs every connection: the oldest lines go.
  while (lines->Count() > kFerrantLogLines) lines->Delete(0);
  plat::DebugOut(std::string("[TCP Server] ") + line);
}

std::string TFM_FerrantTcpIp::ActivateServer() {
  if (FerrantSocket->Active()) return "";
  settings_ = ReadFerrantServerSettings();
  FerrantSocket->SetBindAddress(settings_.bindAddress);
  FerrantSocket->SetPort(settings_.port);
  FerrantSocket->SetActive(true);
  if (settings_.peerListGiven && settings_.allowedPeers.empty())
    Log("FerrantAllowedPeers names no address: every peer is refused");
  const std::string address = settings_.bindAddress.empty() ? std::string("*") : settings_.bindAddress;
  if (FerrantSocket->Active()) {
    LB_FerrantStatus->Font()->SetColor(clBlack);
    LB_FerrantStatus->SetCaption("Listening on " + address + ":" + std::to_string(FerrantSocket->LocalPort()));
    return "";
  }
  const std::string where = address + ":" + std::to_string(settings_.port);
  Log("Socket Listen Fail : " + where + " " + FerrantSocket->LastError());
  const std::string failure = "TCP server cannot listen on " + where + ": " + FerrantSocket->LastError();
  LB_FerrantStatus->Font()->SetColor(clRed);
  LB_FerrantStatus->SetCaption(failure);
  return failure;
}

void TFM_FerrantTcpIp::DeactivateServer() {
  FerrantSocket->SetActive(false);
  peers_.clear();
  TM_Silence->SetEnabled(false);
  TM_InBox->SetEnabled(false);
  LB_FerrantStatus->SetCaption("");
}

void TFM_FerrantTcpIp::FerrantSocketAccept(TObject*, TCustomWinSocket* socket) {
  const std::string address = socket->RemoteAddress();
  if (!FerrantPeerAllowed(settings_, address)) {
    // Not one of the line hosts named in FerrantAllowedPeers: closed before it can send.
    Log("Socket refused : " + address);
    socket->Close();
    return;
  }
  // Only connections entered here are served; a refused one has no entry, and its reads and its
  // disconnect are passed over by that.
  peers_[socket->Id()] = Peer{};
  Log("Socket connect :");
}

void TFM_FerrantTcpIp::FerrantSocketClientRead(TObject*, TCustomWinSocket* socket) {
  TakeBytes(socket);
  ServeRecords();
}

void TFM_FerrantTcpIp::TakeBytes(TCustomWinSocket* socket) {
  auto it = peers_.find(socket->Id());
  const int n = socket->ReceiveLength();
  if (n < 1) {
    // A peer cannot raise a box nobody may be there to close.
    Log("Recevied data but len = 0");
    return;
  }
  // A flood is taken in parts, and not beyond what waits unserved: the bytes left bring
  // the event again from the loop, and the system holds the peer back meanwhile.
  size_t take = std::min(static_cast<size_t>(n), kTcpReadTurnMax);
  if (it != peers_.end()) take = std::min(take, kTcpPendingMax - std::min(kTcpPendingMax, it->second.framer.Pending()));
  if (take == 0) return;
  std::vector<uint8_t> bytes(take);
  const int got = socket->ReceiveBuf(bytes.data(), static_cast<int>(bytes.size()));
  if (it == peers_.end()) return;  // a refused peer's last bytes
  it->second.framer.Append(bytes.data(), static_cast<size_t>(std::max(got, 0)));
  it->second.lastByteMs = plat::TickCountMs();
}

void TFM_FerrantTcpIp::FerrantSocketClientError(TObject*, TCustomWinSocket*, TErrorEvent, int& errorCode) {
  Log("Socket Error : " + std::to_string(errorCode));
  // Cleared only after the log line has used it. Zero marks the error as handled by the VCL
  // convention. The peer's entry stays until its disconnect event.
  errorCode = 0;
}

void TFM_FerrantTcpIp::FerrantSocketClientDisconnect(TObject*, TCustomWinSocket* socket) {
  if (peers_.erase(socket->Id())) Log("Socket disconnect :");
}

void TFM_FerrantTcpIp::TM_SilenceTimer(TObject*) { ServeRecords(); }

void TFM_FerrantTcpIp::TM_InBoxTimer(TObject*) {
  if (commandDepth_ == 0 || !ModalBoxOpen()) return;
  std::vector<uint64_t> ids;
  for (const auto& [id, peer] : peers_) ids.push_back(id);
  for (uint64_t id : ids)
    if (TCustomWinSocket* socket = FerrantSocket->FindConnection(id); socket && socket->ReceiveLength() > 0)
      TakeBytes(socket);
  ServeRecords();
}

void TFM_FerrantTcpIp::ServeRecords() {
  bool more = false;  // complete records left for the next turn
  // A command or a Start waiting in a box holds the line no longer than its pumps do.
  if (CommandInWork().empty() || ModalBoxOpen()) {
    const uint64_t turnEnd = plat::TickCountMs() + kTcpServeTurnMs;
    std::map<uint64_t, int> servedNow;
    bool served = true;
    // One record per peer per round, so that one peer's burst keeps no other waiting; a
    // command may have let more records arrive meanwhile.
    while (served && !more) {
      served = false;
      std::vector<uint64_t> ids;
      for (const auto& [id, peer] : peers_) ids.push_back(id);
      for (uint64_t id : ids) {
        if (plat::TickCountMs() >= turnEnd) {
          more = true;
          break;
        }
        auto it = peers_.find(id);
        if (it == peers_.end()) continue;
        // A peer whose replies the system has not taken gets one record a turn, the turns
        // of the silence timer: a reading peer catches up, one that reads nothing reaches
        // the bound in some seconds.
        const TCustomWinSocket* socket = FerrantSocket->FindConnection(id);
        if (servedNow[id] && socket && size_t(std::max(socket->SendLength(), 0)) > kTcpSendPace) continue;
        const bool silent = plat::TickCountMs() - it->second.lastByteMs >= kTcpRecordSilenceMs;
        size_t dropped = 0;
        auto record = it->second.framer.Next(silent, &dropped);
        if (dropped) Log("Dropped " + std::to_string(dropped) + " bytes before a record :");
        if (!record) continue;
        HandleRemoteCommand(id, *record);
        ++servedNow[id];
        served = true;
      }
    }
  }
  if (more) PostServeTurn();
  bool pending = false;
  for (const auto& [id, peer] : peers_)
    if (peer.framer.Pending()) pending = true;
  TM_Silence->SetEnabled(pending);
}

void TFM_FerrantTcpIp::PostServeTurn() {
  if (turnPosted_ || !Application) return;
  turnPosted_ = true;
  Application->Post([this, alive = std::weak_ptr<bool>(alive_)] {
    const auto a = alive.lock();
    if (!a || !*a) return;
    turnPosted_ = false;
    ServeRecords();
  });
}

std::string TFM_FerrantTcpIp::CommandInWork() const {
  if (commandDepth_ > 0) return "another command is in work";
  if (host_ && host_->StartUnderWay()) return "a Start is under way";
  return {};
}

void TFM_FerrantTcpIp::HandleRemoteCommand(uint64_t connection, const std::vector<uint8_t>& bytes) {
  TcpRequest request = DecodeTcpRequest(bytes.data(), bytes.size());
  if (!request.Answered()) {
    plat::DebugOut("[TCP Server] record without answer: magic " + std::to_string(request.record.Magic) +
                   ", command " + std::to_string(request.record.Command));
    return;
  }
  // Served while another command or a Start waits in a box: only the queries answer.
  const std::string inWork = CommandInWork();
  struct Running {
    int& depth;
    TTimer* inBox;
    Running(int& d, TTimer* t) : depth(d), inBox(t) {
      if (++depth == 1) inBox->SetEnabled(true);
    }
    ~Running() {
      if (--depth == 0) inBox->SetEnabled(false);
    }
  } running(commandDepth_, TM_InBox);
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
      if (!inWork.empty()) {
        r.DevicePresent = 0;  // Start is not available
        Log("Rescan refused: " + inWork + " :");
        break;
      }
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
      if (!inWork.empty()) {
        // The Start in work may be reading the serial numbers.
        Log("Serial number for port " + std::to_string(port + 1) + " refused: " + inWork + " :");
        break;
      }
      if (!TcpSerialNumberUsable(r.SerialNumber)) {
        Log("Serial number for port " + std::to_string(port + 1) + " refused (not 20 printable characters) :");
        break;
      }
      host_->GiveSerialNumber(port, r.SerialNumber);
      break;
    case kTcpStart:
      if (!host_) break;
      if (!inWork.empty())
        Log("Start refused: " + inWork + " :");
      else if (const std::string why = host_->LinkStartRefusal(); !why.empty())
        Log("Start refused: " + why + " :");
      else
        host_->PressStart();  // the reply follows when Start has returned
      break;
    case kTcpStop:
      Reply(connection, request);  // the reply goes first
      if (!host_) return;
      if (!inWork.empty()) Log("Stop refused: " + inWork + " :");
      else if (host_->AwaitingStop()) host_->PressStop();
      else Log("Stop refused: no finished run waits for it :");
      return;
  }
  Reply(connection, request);
}

void TFM_FerrantTcpIp::Reply(uint64_t connection, const TcpRequest& request) {
  // Found again by its number: a Start lets messages run, and the peer may have gone.
  TCustomWinSocket* socket = FerrantSocket->FindConnection(connection);
  if (!socket) return;
  const size_t waiting = static_cast<size_t>(std::max(socket->SendLength(), 0));
  if (waiting + request.length > kTcpSendQueueMax) {
    // A peer that reads none of its replies would hold the station's memory without end.
    Log("Socket closed : " + socket->RemoteAddress() + " reads no replies, " + std::to_string(waiting) +
        " bytes wait to be sent");
    socket->Close();
    return;
  }
  socket->SendBuf(&request.record, static_cast<int>(request.length));
}
