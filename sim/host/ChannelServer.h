#pragma once
// The server end of the machine's local channel (sim/core/MachineChannel.h): one thread that
// accepts the stand-in programs, reads their command lines and answers each with the
// handler's line. Peers of another user are refused. Clients are served one after another;
// one that sends nothing is dropped after a short wait.
#include <functional>
#include <string>
#include <thread>

namespace sim {

class ChannelServer {
 public:
  using Handler = std::function<std::string(const std::string& line)>;

  ChannelServer() = default;
  ~ChannelServer();
  ChannelServer(const ChannelServer&) = delete;
  ChannelServer& operator=(const ChannelServer&) = delete;

  // Listens on the root's socket (a stale socket file is replaced: the caller holds the root's
  // lock). False with a message when the socket cannot be made.
  bool Start(const std::string& root, Handler handler, std::string* error);
  // Stops serving and removes the socket file; the handler is not called afterwards.
  void Stop();

 private:
  void Serve();
  void ServeClient(int fd);

  Handler handler_;
  std::string path_;  // the socket file, empty for an abstract socket
  int listen_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace sim
