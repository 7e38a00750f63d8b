#pragma once
// The TCP command server of the production line: the window TFM_FerrantTcpIp with its
// server socket FerrantSocket and the log memo MM_FerrantTcp. A line host sends fixed-layout
// records (TcpCommandRecord); the server rescans, starts, stops, reads results and takes
// serial numbers through the main window and answers each record with the same record,
// some fields filled in. Event-driven on the UI thread.
//
// Records on the wire: bytes gather per connection; a record begins with "dmct" and ends at
// 2048 bytes or after 100 ms without bytes (a shorter record); a "dmct" inside it is data.
// Bytes before a magic are dropped with a log line. One command at a time: records that
// arrive while a command or a Start runs wait for it (2 MiB of them per peer are taken, the
// rest held back by the system), unless it waits in a box: a box is modal to the operator,
// not to the line, so the server answers on meanwhile, every peer. Then the queries (1, 2,
// 4, 5) are answered as ever, and a command that acts (3, 6, 7, 8) is refused with its
// reply and a log line, as a start during a run is: nothing re-enters the command in its
// box, and nothing runs twice. Records are served in short turns of the window's loop,
// every peer in turn; a peer whose replies wait unsent gets one record a turn, and is
// closed when they pile up past 1 MiB. The log memo keeps its newest 2000 lines.
//
// Peers: System.ini [TCP/IP] FerrantBindAddress (empty: every address), FerrantPort (8246)
// and FerrantAllowedPeers (empty or missing: any peer; otherwise the addresses allowed,
// separated by commas or blanks; another peer is closed at accept and logged; a value that
// names no address, such as ",", lets no peer in).
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/Sockets.h"
#include "platform/ui/Vcl.h"

class StationHost;

#pragma pack(push, 1)
struct TcpCommandRecord {
  uint32_t Magic;          // "dmct"
  uint8_t Command;         // 1..8
  uint8_t Reserved5;
  uint8_t PortCount;       // reply of command 2
  uint8_t Reserved7;
  int32_t Port;            // 1..12
  char SerialNumber[20];   // command 6
  int32_t ResultCode;      // command 5: StepCode x 256 + FailClass
  int32_t DevicePresent;   // command 3
  int32_t AwaitingStop;    // command 4
  uint16_t ToolName[64];   // UTF-16 with terminator, command 1
  uint16_t ResultText[128];// UTF-16 with terminator, command 5
  uint16_t LogFileName[810];  // UTF-16 with terminator, command 5 (the rest of the record)
};
#pragma pack(pop)
static_assert(sizeof(TcpCommandRecord) == 2048);
static_assert(offsetof(TcpCommandRecord, Command) == 4);
static_assert(offsetof(TcpCommandRecord, PortCount) == 6);
static_assert(offsetof(TcpCommandRecord, Port) == 8);
static_assert(offsetof(TcpCommandRecord, SerialNumber) == 12);
static_assert(offsetof(TcpCommandRecord, ResultCode) == 32);
static_assert(offsetof(TcpCommandRecord, DevicePresent) == 36);
static_assert(offsetof(TcpCommandRecord, AwaitingStop) == 40);
static_assert(offsetof(TcpCommandRecord, ToolName) == 44);
static_assert(offsetof(TcpCommandRecord, ResultText) == 172);
static_assert(offsetof(TcpCommandRecord, LogFileName) == 428);

inline constexpr uint32_t kTcpCommandMagic = 0x74636D64;  // "dmct"
inline constexpr size_t kTcpRecordMax = sizeof(TcpCommandRecord);
inline constexpr uint64_t kTcpRecordSilenceMs = 100;
inline constexpr size_t kTcpSendQueueMax = size_t(1) << 20;  // bytes waiting for one peer
inline constexpr size_t kTcpSendPace = size_t(1) << 18;      // past it, a record a turn
inline constexpr uint64_t kTcpServeTurnMs = 10;               // records served per turn
inline constexpr size_t kTcpReadTurnMax = size_t(1) << 20;    // bytes taken per read event
inline constexpr size_t kTcpPendingMax = size_t(2) << 20;     // bytes held unserved per peer
inline constexpr int kFerrantLogLines = 2000;
inline constexpr int kFerrantDefaultPort = 8246;
inline constexpr char kTcpToolName[] = "QN4817LV_Fabkit";
inline constexpr char kTcpLogFileName[] = "dummy.txt";

enum TcpCommand : uint8_t {
  kTcpToolNameQuery = 1,
  kTcpPortCountQuery = 2,
  kTcpDevicePresent = 3,
  kTcpAwaitingStopQuery = 4,
  kTcpPortResult = 5,
  kTcpSerialNumber = 6,
  kTcpStart = 7,
  kTcpStop = 8,
};

// Cuts one connection's bytes into records, in time linear in their amount.
class TcpRecordFramer {
 public:
  void Append(const uint8_t* data, size_t size);
  // The next whole record, if one is complete. silent: the peer has sent nothing for the
  // silence time, so what waits is a shorter record. *dropped: bytes thrown away before a
  // magic by this call.
  std::optional<std::vector<uint8_t>> Next(bool silent, size_t* dropped);
  size_t Pending() const { return bytes_.size() - head_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t head_ = 0;  // bytes before it are taken; dropped from the vector now and then
};

// A received record as the server reads it: the bytes that came, zero beyond them.
struct TcpRequest {
  TcpCommandRecord record{};
  size_t length = 0;
  // The magic is "dmct" and the command 1..8: the record gets an answer.
  bool Answered() const;
  // Port field 1..12 as a port index 0..11, or -1.
  int PortIndex() const;
};
TcpRequest DecodeTcpRequest(const uint8_t* data, size_t size);

// 8-bit text (one code unit per byte) into a UTF-16 field of `units` code units, cut to
// leave room for the terminator.
void PutTcpText(uint16_t* field, size_t units, const std::string& text);
// The serial-number field is 20 printable characters (blanks pad a shorter number).
bool TcpSerialNumberUsable(const char (&serial)[20]);

// The peer settings of System.ini [TCP/IP].
struct FerrantServerSettings {
  std::string bindAddress;                // "" every address
  int port = kFerrantDefaultPort;         // 0: a free port the system picks
  std::vector<std::string> allowedPeers;  // empty: any peer, unless peerListGiven
  bool peerListGiven = false;             // the key holds a value, addresses or not
};
FerrantServerSettings ReadFerrantServerSettings();
bool FerrantPeerAllowed(const FerrantServerSettings& settings, const std::string& address);

class TFM_FerrantTcpIp : public TForm {
 public:
  explicit TFM_FerrantTcpIp(TComponent* owner);
  ~TFM_FerrantTcpIp() override;

  // The main window gives itself before the socket is made active.
  void SetHost(StationHost* host) { host_ = host; }
  // Makes the socket active with the settings of System.ini (nothing when it is active).
  // "" when it listens, otherwise the failure, as the window's status line shows it.
  std::string ActivateServer();
  void DeactivateServer();

  void FerrantSocketAccept(TObject* sender, TCustomWinSocket* socket);
  void FerrantSocketClientRead(TObject* sender, TCustomWinSocket* socket);
  void FerrantSocketClientError(TObject* sender, TCustomWinSocket* socket, TErrorEvent event, int& errorCode);
  void FerrantSocketClientDisconnect(TObject* sender, TCustomWinSocket* socket);
  // One request of the connection, one reply (none for a record that is not answered).
  void HandleRemoteCommand(uint64_t connection, const std::vector<uint8_t>& bytes);

  TServerSocket* FerrantSocket;
  TMemo* MM_FerrantTcp;
  TLabel* LB_FerrantStatus;  // where it listens, or why it cannot

 private:
  struct Peer {
    TcpRecordFramer framer;
    uint64_t lastByteMs = 0;
  };
  void Log(const std::string& what);  // with the local date and time
  void TM_SilenceTimer(TObject* sender);
  // While a command waits in a box: the toolkit fires neither the silence timer nor a
  // socket's read event again inside its own handler, so this one takes and serves.
  void TM_InBoxTimer(TObject* sender);
  // What waits on the socket into the peer's records, within the bounds.
  void TakeBytes(TCustomWinSocket* socket);
  // Why a command that acts cannot run now (a command or a Start is in work), or "".
  std::string CommandInWork() const;
  // Answers the records that are complete, unless a command or a Start runs outside a box;
  // one turn of at most kTcpServeTurnMs, the next one posted while complete records wait.
  void ServeRecords();
  void PostServeTurn();
  void Reply(uint64_t connection, const TcpRequest& request);

  StationHost* host_ = nullptr;
  FerrantServerSettings settings_;
  std::map<uint64_t, Peer> peers_;
  TTimer* TM_Silence;
  TTimer* TM_InBox;
  int commandDepth_ = 0;  // commands on the stack (one in a box lets others in)
  bool turnPosted_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for posted turns
};

extern TFM_FerrantTcpIp* FM_FerrantTcpIp;
