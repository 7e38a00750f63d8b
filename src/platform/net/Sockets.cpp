#include "platform/net/Sockets.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/os/Debug.h"

namespace {

// Servers and clients draw from one counter, so an id kept in a lambda or a queued call does not
// match a later connection.
std::atomic<uint64_t> g_nextId{1};

int ErrorCode(QAbstractSocket::SocketError e) {
  switch (e) {
    case QAbstractSocket::ConnectionRefusedError: return kSocketErrRefused;
    case QAbstractSocket::RemoteHostClosedError: return kSocketErrReset;
    case QAbstractSocket::HostNotFoundError: return kSocketErrHostNotFound;
    case QAbstractSocket::SocketAccessError: return kSocketErrAccess;
    case QAbstractSocket::SocketTimeoutError: return kSocketErrTimedOut;
    case QAbstractSocket::NetworkError: return kSocketErrNetworkDown;
    case QAbstractSocket::AddressInUseError: return kSocketErrAddressInUse;
    case QAbstractSocket::SocketAddressNotAvailableError: return kSocketErrAddressNotAvailable;
    default: return kSocketErrInvalid;
  }
}

// An IPv4 peer of a dual-stack socket in its plain dotted form.
std::string AddressText(const QHostAddress& a) {
  if (a.isNull()) return {};
  bool v4 = false;
  const quint32 n = a.toIPv4Address(&v4);
  return (v4 ? QHostAddress(n) : a).toString().toStdString();
}

void LogUnhandled(const char* who, int code, const std::string& text) {
  plat::DebugOut(std::string(who) + ": socket error " + std::to_string(code) + " (" + text + ") not handled");
}

}  // namespace

// ---------------------------------------------------------------------- TCustomWinSocket

struct TCustomWinSocket::Impl {
  QTcpSocket* socket = nullptr;  // deleted later, never inside its own signal
  std::string remoteAddress;
  int remotePort = 0;
  bool closed = false;
  // Qt clears the peer's address when a socket disconnects, so it is copied while connected for
  // handlers that ask later.
  void Remember() {
    remoteAddress = AddressText(socket->peerAddress());
    remotePort = socket->peerPort();
  }
};

TCustomWinSocket::TCustomWinSocket(QTcpSocket* socket) : d_(std::make_unique<Impl>()), id_(g_nextId++) {
  d_->socket = socket;
  socket->setParent(nullptr);
  // Bytes the owner leaves unread stay with the system past this, so that a peer sending
  // faster than they are handled is held back instead of filling the station's memory.
  socket->setReadBufferSize(kSocketReadBufferMax);
}

TCustomWinSocket::~TCustomWinSocket() {
  if (!d_->socket) return;
  // The signals go first, as abort() would otherwise call back into an owner whose connection is
  // being destroyed. deleteLater covers the case that the socket is still inside one of its own
  // signals.
  QObject::disconnect(d_->socket, nullptr, nullptr, nullptr);
  d_->socket->abort();
  d_->socket->deleteLater();
}

int TCustomWinSocket::ReceiveLength() const {
  return d_->closed ? 0 : static_cast<int>(d_->socket->bytesAvailable());
}

int TCustomWinSocket::ReceiveBuf(void* buf, int count) {
  if (d_->closed || count <= 0) return 0;
  const qint64 n = d_->socket->read(static_cast<char*>(buf), count);
  return n > 0 ? static_cast<int>(n) : 0;
}

std::string TCustomWinSocket::ReceiveText() {
  if (d_->closed) return {};
  return d_->socket->readAll().toStdString();
}

int TCustomWinSocket::SendBuf(const void* buf, int count) {
  if (d_->closed || d_->socket->state() != QAbstractSocket::ConnectedState) return -1;
  if (count <= 0) return 0;
  const qint64 n = d_->socket->write(static_cast<const char*>(buf), count);
  // Handed to the system at once, as the original platform's send does: what stays queued
  // (SendLength) is then what the peer has not made room for.
  if (n > 0) d_->socket->flush();
  return n < 0 ? -1 : static_cast<int>(n);
}

int TCustomWinSocket::SendLength() const {
  return d_->closed ? 0 : static_cast<int>(std::min<qint64>(d_->socket->bytesToWrite(), INT32_MAX));
}

int TCustomWinSocket::SendText(const std::string& text) { return SendBuf(text.data(), static_cast<int>(text.size())); }

std::string TCustomWinSocket::RemoteAddress() const { return d_->remoteAddress; }
int TCustomWinSocket::RemotePort() const { return d_->remotePort; }
std::string TCustomWinSocket::LocalAddress() const { return AddressText(d_->socket->localAddress()); }
int TCustomWinSocket::LocalPort() const { return d_->socket->localPort(); }

bool TCustomWinSocket::Connected() const {
  return !d_->closed && d_->socket->state() == QAbstractSocket::ConnectedState;
}

// Drops the connection at once, and bytes not yet sent are lost. The owner's disconnected lambda
// runs inside this call, marks the wrapper closed and moves it to the graveyard.
void TCustomWinSocket::Close() {
  if (d_->closed) return;
  // abort() reports the disconnect through the socket's own signal.
  d_->socket->abort();
}

// ---------------------------------------------------------------------- shared machinery

namespace {

// Connections that have closed wait here until no event of their owner is on the stack.
struct Graveyard {
  QObject* context = nullptr;
  int depth = 0;  // events of the owner being handled
  std::vector<std::unique_ptr<TCustomWinSocket>> dead;
  bool scheduled = false;

  void Bury(std::unique_ptr<TCustomWinSocket> s) {
    dead.push_back(std::move(s));
    Schedule();
  }
  void Schedule() {
    if (scheduled || dead.empty() || !context) return;
    scheduled = true;
    // The queued call runs after the current stack has unwound. It can still find depth above 0
    // when a handler runs an event loop of its own, such as a modal dialog, and then it queues
    // itself again. The scheduled flag keeps one call pending at a time.
    QMetaObject::invokeMethod(context, [this] {
      scheduled = false;
      if (depth == 0) dead.clear();
      else Schedule();
    }, Qt::QueuedConnection);
  }
};

class EventScope {
 public:
  explicit EventScope(Graveyard& g) : g_(g) { ++g_.depth; }
  ~EventScope() { --g_.depth; }

 private:
  Graveyard& g_;
};

}  // namespace

// ---------------------------------------------------------------------- TServerSocket

struct TServerSocket::Impl {
  std::unique_ptr<QObject> context = std::make_unique<QObject>();
  std::unique_ptr<QTcpServer> server;
  std::vector<std::unique_ptr<TCustomWinSocket>> connections;
  Graveyard graveyard;
  bool destroying = false;

  TCustomWinSocket* Find(uint64_t id) const {
    for (const auto& c : connections)
      if (c->Id() == id) return c.get();
    return nullptr;
  }
};

TServerSocket::TServerSocket(TComponent* owner) : TComponent(owner), d_(std::make_unique<Impl>()) {
  d_->graveyard.context = d_->context.get();
}

TServerSocket::~TServerSocket() {
  // Set first so that closing the connections below calls no handlers. The queued clean-up can no
  // longer be relied on here, so the dead connections are freed by hand at the end.
  d_->destroying = true;
  SetActive(false);
  d_->graveyard.context = nullptr;
  d_->graveyard.dead.clear();
}

bool TServerSocket::Active() const { return d_->server && d_->server->isListening(); }

int TServerSocket::LocalPort() const { return Active() ? d_->server->serverPort() : 0; }

int TServerSocket::ActiveConnections() const { return static_cast<int>(d_->connections.size()); }

TCustomWinSocket* TServerSocket::Connections(int index) const {
  if (index < 0 || index >= ActiveConnections()) return nullptr;
  return d_->connections[static_cast<size_t>(index)].get();
}

TCustomWinSocket* TServerSocket::FindConnection(uint64_t id) const { return d_->Find(id); }

void TServerSocket::SetActive(bool active) {
  Impl& d = *d_;
  if (active == Active()) return;
  if (!active) {
    d.server.reset();
    // Every connection closes with its disconnect event (none while the owner goes).
    while (!d.connections.empty()) {
      TCustomWinSocket* c = d.connections.back().get();
      if (!c->d_->closed) c->Close();
      if (!d.connections.empty() && d.connections.back().get() == c) {
        // abort() on a socket that never connected reports nothing: retire it here.
        c->d_->closed = true;
        d.graveyard.Bury(std::move(d.connections.back()));
        d.connections.pop_back();
      }
    }
    return;
  }
  lastError_.clear();
  if (!QCoreApplication::instance()) {
    lastError_ = "no message loop to serve connections";
    return;
  }
  QHostAddress address(QHostAddress::Any);
  if (!bindAddress_.empty() && !address.setAddress(QString::fromStdString(bindAddress_))) {
    lastError_ = "\"" + bindAddress_ + "\" is not an address";
    plat::DebugOut("Server socket: " + lastError_);
    return;
  }
  auto server = std::make_unique<QTcpServer>();
  if (port_ < 0 || port_ > 65535 || !server->listen(address, static_cast<quint16>(port_))) {
    lastError_ = port_ < 0 || port_ > 65535 ? "port " + std::to_string(port_) + " is out of range"
                                            : server->errorString().toStdString();
    plat::DebugOut("Server socket: cannot listen on " + (bindAddress_.empty() ? std::string("*") : bindAddress_) +
                   ":" + std::to_string(port_) + ": " + lastError_);
    return;
  }
  QTcpServer* raw = server.get();
  d.server = std::move(server);

  // The read event of every connection; the connections' signals hold it, and it holds
  // itself only weakly, so it goes with the last of them.
  auto fireRead = std::make_shared<std::function<void(uint64_t)>>();
  *fireRead = [this, self = std::weak_ptr<std::function<void(uint64_t)>>(fireRead)](uint64_t id) {
    Impl& d = *d_;
    TCustomWinSocket* c = d.Find(id);
    if (!c || c->d_->closed || d.destroying) return;
    {
      EventScope scope(d.graveyard);
      if (OnClientRead) OnClientRead(this, c);
    }
    // Bytes left waiting bring the event again, as on the original platform.
    c = d.Find(id);
    if (c && !c->d_->closed && c->ReceiveLength() > 0) {
      QMetaObject::invokeMethod(d.context.get(), [self, id] {
        if (auto f = self.lock()) (*f)(id);
      }, Qt::QueuedConnection);
    }
    d.graveyard.Schedule();
  };

  QObject::connect(raw, &QTcpServer::newConnection, d.context.get(), [this, raw, fireRead] {
    Impl& d = *d_;
    while (raw->hasPendingConnections()) {
      QTcpSocket* s = raw->nextPendingConnection();
      if (!s) break;
      auto owned = std::unique_ptr<TCustomWinSocket>(new TCustomWinSocket(s));
      TCustomWinSocket* c = owned.get();
      c->d_->Remember();
      const uint64_t id = c->Id();
      d.connections.push_back(std::move(owned));

      QObject::connect(s, &QTcpSocket::readyRead, d.context.get(), [fireRead, id] { (*fireRead)(id); });
      QObject::connect(s, &QTcpSocket::disconnected, d.context.get(), [this, id] {
        Impl& d = *d_;
        TCustomWinSocket* c = d.Find(id);
        if (!c || c->d_->closed) return;
        c->d_->closed = true;
        if (!d.destroying && OnClientDisconnect) {
          EventScope scope(d.graveyard);
          OnClientDisconnect(this, c);
        }
        for (size_t i = 0; i < d.connections.size(); ++i) {
          if (d.connections[i]->Id() != id) continue;
          d.graveyard.Bury(std::move(d.connections[i]));
          d.connections.erase(d.connections.begin() + static_cast<long>(i));
          break;
        }
      });
      QObject::connect(s, &QTcpSocket::errorOccurred, d.context.get(), [this, id](QAbstractSocket::SocketError e) {
        Impl& d = *d_;
        TCustomWinSocket* c = d.Find(id);
        // A peer closing its end is reported as the disconnect that follows.
        if (!c || c->d_->closed || e == QAbstractSocket::RemoteHostClosedError) return;
        int code = ErrorCode(e);
        const std::string text = c->d_->socket->errorString().toStdString();
        if (!d.destroying && OnClientError) {
          EventScope scope(d.graveyard);
          OnClientError(this, c, eeReceive, code);
        }
        if (code != 0) LogUnhandled("Server connection", code, text);
        if ((c = d.Find(id))) c->Close();
      });

      EventScope scope(d.graveyard);
      if (OnAccept) OnAccept(this, c);
    }
    d.graveyard.Schedule();
  });
}

// ---------------------------------------------------------------------- TClientSocket

struct TClientSocket::Impl {
  std::unique_ptr<QObject> context = std::make_unique<QObject>();
  std::unique_ptr<TCustomWinSocket> connection;
  Graveyard graveyard;
  bool destroying = false;
  // Tells a lost connection from a failed attempt: OnDisconnect is raised only for the first, and
  // an error counts as eeConnect until this is set.
  bool wasConnected = false;
};

TClientSocket::TClientSocket(TComponent* owner) : TComponent(owner), d_(std::make_unique<Impl>()) {
  d_->graveyard.context = d_->context.get();
}

TClientSocket::~TClientSocket() {
  d_->destroying = true;
  SetActive(false);
  d_->graveyard.context = nullptr;
  d_->graveyard.dead.clear();
}

bool TClientSocket::Active() const { return d_->connection != nullptr; }

TCustomWinSocket* TClientSocket::Socket() const { return d_->connection.get(); }

void TClientSocket::SetActive(bool active) {
  Impl& d = *d_;
  if (active == Active()) return;
  if (!active) {
    std::unique_ptr<TCustomWinSocket> c = std::move(d.connection);
    const bool wasConnected = d.wasConnected;
    d.wasConnected = false;
    QObject::disconnect(c->d_->socket, nullptr, nullptr, nullptr);
    c->d_->socket->abort();
    c->d_->closed = true;
    TCustomWinSocket* raw = c.get();
    d.graveyard.Bury(std::move(c));
    if (wasConnected && !d.destroying && OnDisconnect) {
      EventScope scope(d.graveyard);
      OnDisconnect(this, raw);
    }
    return;
  }
  if (!QCoreApplication::instance()) {
    plat::DebugOut("Client socket: no message loop to connect from");
    return;
  }
  auto* s = new QTcpSocket();
  d.connection = std::unique_ptr<TCustomWinSocket>(new TCustomWinSocket(s));
  d.wasConnected = false;
  TCustomWinSocket* c = d.connection.get();
  const uint64_t id = c->Id();
  auto current = [this, id]() -> TCustomWinSocket* {
    TCustomWinSocket* c = d_->connection.get();
    return c && c->Id() == id && !d_->destroying ? c : nullptr;
  };

  QObject::connect(s, &QTcpSocket::stateChanged, d.context.get(), [this, current](QAbstractSocket::SocketState st) {
    TCustomWinSocket* c = current();
    if (c && st == QAbstractSocket::ConnectingState && OnConnecting) {
      EventScope scope(d_->graveyard);
      OnConnecting(this, c);
    }
  });
  QObject::connect(s, &QTcpSocket::connected, d.context.get(), [this, current] {
    TCustomWinSocket* c = current();
    if (!c) return;
    d_->wasConnected = true;
    c->d_->Remember();
    if (OnConnect) {
      EventScope scope(d_->graveyard);
      OnConnect(this, c);
    }
  });
  auto fireRead = std::make_shared<std::function<void()>>();
  *fireRead = [this, current, self = std::weak_ptr<std::function<void()>>(fireRead)] {
    TCustomWinSocket* c = current();
    if (!c) return;
    {
      EventScope scope(d_->graveyard);
      if (OnRead) OnRead(this, c);
    }
    c = current();
    if (c && c->ReceiveLength() > 0) {
      QMetaObject::invokeMethod(d_->context.get(), [self] {
        if (auto f = self.lock()) (*f)();
      }, Qt::QueuedConnection);
    }
    d_->graveyard.Schedule();
  };
  QObject::connect(s, &QTcpSocket::readyRead, d.context.get(), [fireRead] { (*fireRead)(); });
  QObject::connect(s, &QTcpSocket::disconnected, d.context.get(), [this, current] {
    if (current()) SetActive(false);
  });
  QObject::connect(s, &QTcpSocket::errorOccurred, d.context.get(), [this, current](QAbstractSocket::SocketError e) {
    TCustomWinSocket* c = current();
    if (!c || e == QAbstractSocket::RemoteHostClosedError) return;
    int code = ErrorCode(e);
    const std::string text = c->d_->socket->errorString().toStdString();
    if (OnError) {
      EventScope scope(d_->graveyard);
      OnError(this, c, d_->wasConnected ? eeReceive : eeConnect, code);
    }
    if (code != 0) LogUnhandled("Client socket", code, text);
    if (current()) SetActive(false);
  });

  const std::string target = address_.empty() ? host_ : address_;
  s->connectToHost(QString::fromStdString(target), static_cast<quint16>(port_ >= 0 && port_ <= 65535 ? port_ : 0));
}
