#pragma once
// Event-driven TCP sockets of the windows: a listening server with its connections, and a
// client. They never block: every event runs on the UI thread from the message loop (also
// from the waits that let messages run), as the station's forms expect of the platform's
// socket components. Without an application object nothing connects or listens.
//
// How they behave, once, here:
// - A read event comes when bytes arrive; when the handler leaves bytes waiting, the event
//   comes again from the message loop (so a handler that reads nothing sees it repeat).
// - An error event gives the handler the error code by reference; a handler that sets it
//   to 0 has handled it. A code left non-zero is written to the debug log (the original
//   platform raised it as an exception); either way the failed connection is closed.
// - A connection object stays valid until its disconnect event has run and the message
//   loop has run once more. Code that lets messages run in between (a wait, a nested
//   loop) finds its connection again by Id instead of keeping the pointer.
// - A peer closing its end is a disconnect, not an error.
// - At most kSocketReadBufferMax bytes wait to be read per connection; past that the peer
//   is held back by the system until the owner reads.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Classes.h"

class QTcpSocket;

// Error codes as the station's code knows them from its platform.
inline constexpr int kSocketErrAccess = 10013;
inline constexpr int kSocketErrInvalid = 10022;
inline constexpr int kSocketErrAddressInUse = 10048;
inline constexpr int kSocketErrAddressNotAvailable = 10049;
inline constexpr int kSocketErrNetworkDown = 10050;
inline constexpr int kSocketErrAborted = 10053;
inline constexpr int kSocketErrReset = 10054;
inline constexpr int kSocketErrTimedOut = 10060;
inline constexpr int kSocketErrRefused = 10061;
inline constexpr int kSocketErrHostUnreachable = 10065;
inline constexpr int kSocketErrHostNotFound = 11001;

inline constexpr int kSocketReadBufferMax = 1 << 20;

enum TErrorEvent { eeGeneral, eeSend, eeReceive, eeConnect, eeDisconnect, eeAccept, eeLookup };

// One connection: a client of a server socket, or the client socket's own.
class TCustomWinSocket {
 public:
  ~TCustomWinSocket();
  TCustomWinSocket(const TCustomWinSocket&) = delete;
  TCustomWinSocket& operator=(const TCustomWinSocket&) = delete;

  // Bytes that have arrived and wait to be read.
  int ReceiveLength() const;
  // Reads up to count waiting bytes; the number read (0 when none wait or it is closed).
  int ReceiveBuf(void* buf, int count);
  // Every waiting byte.
  std::string ReceiveText();
  // Queues the bytes for sending; the number queued, -1 when the connection is closed.
  int SendBuf(const void* buf, int count);
  int SendText(const std::string& text);
  // Bytes queued by SendBuf that the system has not taken yet (a peer that reads nothing
  // lets them pile up); 0 when it is closed.
  int SendLength() const;

  // The peer's address ("127.0.0.1"; an IPv4 peer of a dual-stack server in that form too)
  // and port; "" and 0 when not connected.
  std::string RemoteAddress() const;
  int RemotePort() const;
  std::string LocalAddress() const;
  int LocalPort() const;
  bool Connected() const;
  // Closes the connection; its disconnect event follows (at once, or from the loop).
  void Close();
  // A number of this connection, unique in the program run.
  uint64_t Id() const { return id_; }

  struct Impl;

 private:
  friend class TServerSocket;
  friend class TClientSocket;
  explicit TCustomWinSocket(QTcpSocket* socket);
  std::unique_ptr<Impl> d_;
  uint64_t id_;
};

using TSocketNotifyEvent = std::function<void(TObject* sender, TCustomWinSocket* socket)>;
using TSocketErrorEvent =
    std::function<void(TObject* sender, TCustomWinSocket* socket, TErrorEvent event, int& errorCode)>;

class TServerSocket : public TComponent {
 public:
  explicit TServerSocket(TComponent* owner);
  ~TServerSocket() override;

  int Port() const { return port_; }
  void SetPort(int port) { port_ = port; }
  // The address to listen on: "" (the default) every address of the machine, otherwise one
  // address in numeric form ("127.0.0.1", "::1").
  const std::string& BindAddress() const { return bindAddress_; }
  void SetBindAddress(const std::string& address) { bindAddress_ = address; }

  bool Active() const;
  // True: listens on BindAddress and Port (port 0: one the system picks, see LocalPort);
  // an address or port that cannot be opened leaves it inactive, with the reason in
  // LastError() and the debug log. False: stops listening and closes every connection.
  void SetActive(bool active);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  // The port listened on while active, else 0.
  int LocalPort() const;
  std::string LastError() const { return lastError_; }

  int ActiveConnections() const;
  TCustomWinSocket* Connections(int index) const;
  // The connection with this Id while it is open; nullptr after it has closed.
  TCustomWinSocket* FindConnection(uint64_t id) const;

  // A peer has connected (its connection may be closed in the handler).
  TSocketNotifyEvent OnAccept;
  TSocketNotifyEvent OnClientRead;
  TSocketErrorEvent OnClientError;
  TSocketNotifyEvent OnClientDisconnect;

  struct Impl;

 private:
  std::unique_ptr<Impl> d_;
  int port_ = 0;
  std::string bindAddress_;
  std::string lastError_;
};

class TClientSocket : public TComponent {
 public:
  explicit TClientSocket(TComponent* owner);
  ~TClientSocket() override;

  // The server: Address (numeric) wins over Host (a name) when both are set.
  const std::string& Host() const { return host_; }
  void SetHost(const std::string& host) { host_ = host; }
  const std::string& Address() const { return address_; }
  void SetAddress(const std::string& address) { address_ = address; }
  int Port() const { return port_; }
  void SetPort(int port) { port_ = port; }

  // Active from SetActive(true) until the connection closes or fails. True starts the
  // connect in the background (OnConnecting, then OnConnect or OnError); false closes it
  // (OnDisconnect when it was connected).
  bool Active() const;
  void SetActive(bool active);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  // The connection (nullptr while inactive).
  TCustomWinSocket* Socket() const;

  TSocketNotifyEvent OnConnecting;
  TSocketNotifyEvent OnConnect;
  TSocketNotifyEvent OnDisconnect;
  TSocketNotifyEvent OnRead;
  TSocketErrorEvent OnError;

  struct Impl;

 private:
  std::unique_ptr<Impl> d_;
  std::string host_;
  std::string address_;
  int port_ = 0;
};
