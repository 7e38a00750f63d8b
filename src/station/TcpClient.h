#pragma once
// The TCP client of the main window (ENABLENETCONNECT): the group GroupBox_TCPIP with the
// station server's IPv4 address and port from System.ini [TCP/IP], "Connect", the state
// label and the received text. The server sends "@START_TEST <ports>+" and, when its run
// timed out, "@TIME_OUT+", answered with "@TEST_DONE" and one " %04X" per port, then "+".
// Event-driven on the UI thread.
#include <cstdint>
#include <string>

#include "platform/net/Sockets.h"
#include "platform/ui/Vcl.h"

inline constexpr int kTcpClientReadMax = 256;
inline constexpr int kTcpClientPorts = 12;

// The port count of an "@START_TEST" text: the 1-based position of the first '+' minus that
// of the first blank minus 1 (0 for a missing character), kept within 0..12.
int TcpStartTestPortCount(const std::string& text);
// "@TEST_DONE", " %04X" for each of the first count results, "+".
std::string TcpTestDoneText(const uint16_t* results, int count);

class TcpClientPanel {
 public:
  // Its controls go into the main window's group; `owner` owns them.
  TcpClientPanel(TComponent* owner, TGroupBox* group);
  ~TcpClientPanel();
  TcpClientPanel(const TcpClientPanel&) = delete;
  TcpClientPanel& operator=(const TcpClientPanel&) = delete;

  // The edits from the settings (the window's set-up with ENABLENETCONNECT).
  void TCPIPInit();
  // The window closes: an active connection is closed.
  void CloseConnection();

  void Edit_IP1KeyPress(TObject* sender, char& key);
  void Edit_IP2KeyPress(TObject* sender, char& key);
  void Edit_IP3KeyPress(TObject* sender, char& key);
  void Edit_IP4KeyPress(TObject* sender, char& key);
  void Edit_TCPIPPortKeyPress(TObject* sender, char& key);
  void Edit_IP1Change(TObject* sender);
  void Edit_IP2Change(TObject* sender);
  void Edit_IP3Change(TObject* sender);
  void Edit_IP4Change(TObject* sender);
  void Edit_TCPIPPortChange(TObject* sender);
  void Button_ConnectTCPIPClick(TObject* sender);
  void ClientSocketTCPIPConnecting(TObject* sender, TCustomWinSocket* socket);
  void ClientSocketTCPIPConnect(TObject* sender, TCustomWinSocket* socket);
  void ClientSocketTCPIPDisconnect(TObject* sender, TCustomWinSocket* socket);
  void ClientSocketTCPIPError(TObject* sender, TCustomWinSocket* socket, TErrorEvent event, int& errorCode);
  void ClientSocketTCPIPRead(TObject* sender, TCustomWinSocket* socket);
  void ReportResultToTCPIPServer();

  int PortCount() const { return portCount_; }
  uint16_t PortResult(int port) const { return port >= 0 && port < kTcpClientPorts ? results_[port] : 0; }

  TGroupBox* GroupBox_TCPIP;
  TEdit* Edit_IP1;
  TEdit* Edit_IP2;
  TEdit* Edit_IP3;
  TEdit* Edit_IP4;
  TEdit* Edit_TCPIPPort;
  TButton* Button_ConnectTCPIP;
  TLabel* Label_CurrentTCPIPStatus;
  TEdit* Edit_TCPRcvString;
  TClientSocket* ClientSocketTCPIP;

 private:
  void SetStatus(TColor colour, const char* text);
  // The edit's value into the settings field and [TCP/IP] key (nothing for an empty edit).
  void WriteBack(TEdit* edit, int32_t& field, const char* key);

  TCustomWinSocket* connected_ = nullptr;  // the connected socket of the last connect event
  uint16_t results_[kTcpClientPorts] = {};
  int portCount_ = 0;
};
