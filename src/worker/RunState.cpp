#include "worker/RunState.h"


#include "platform/os/NamedMutex.h"

uint32_t RunningPortMask = 0;
std::atomic<uint32_t> NoResetPortMask{0};

namespace {

constexpr uint32_t kPortBits = 0xFFFu;

// Our own handles on the station's named mutexes; the main window opens the same names.
plat::MutexHandle MapMutex() {
  static plat::MutexHandle handle = plat::CreateMutex(kThreadMapMutexName);
  return handle;
}
plat::MutexHandle LedMutex() {
  static plat::MutexHandle handle = plat::CreateMutex(kThreadLedMutexName);
  return handle;
}

class Held {
 public:
  explicit Held(plat::MutexHandle h) : h_(h) { plat::WaitForSingleObject(h_, plat::kInfinite); }
  ~Held() { plat::ReleaseMutex(h_); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  plat::MutexHandle h_;
};

}  // namespace

uint32_t ReadRunningPortMask() {
  Held held(MapMutex());
  return RunningPortMask;
}

void SetRunningPortBit(uint32_t port) {
  if (port >= 12) return;
  Held held(MapMutex());
  RunningPortMask = (RunningPortMask | (1u << port)) & kPortBits;
}

void ClearRunningPortBit(uint32_t port) {
  if (port >= 12) return;
  Held held(MapMutex());
  RunningPortMask &= ~(1u << port);
}

void EmptyRunningPortMask() {
  Held held(MapMutex());
  RunningPortMask = 0;
}

void ShowPortIndicator(const PortIndicator& indicator, uint32_t portNumber, bool pass) {
  Held held(LedMutex());
  if (indicator) indicator(portNumber, pass);
}
