/*
 * Maps COM names to tty devices and does timed reads and writes on them. Opening locks and
 * configures the descriptor, then files its settings in a table keyed by descriptor; reads and
 * writes copy their time-outs from there and fail for a handle not in it. The table's mutex is
 * held only for the lookup, so a slow transfer on one port does not hold up another. Descriptors
 * are non-blocking, and the waiting is done by poll against a deadline on the steady clock.
 */
#include "platform/os/SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace plat {
namespace {

std::mutex g_lock;
std::map<int, SerialSettings> g_settings;

speed_t Speed(uint32_t baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    // B0 stands for an unsupported rate; OpenSerialPort refuses it, since setting B0 on a line
    // means hang up.
    default: return B0;
  }
}

// How often a read on a hung-up line looks whether it is back.
constexpr int kHungUpLookMs = 50;

uint64_t NowMs() {
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

std::string SerialDevicePath(const std::string& portName) {
  std::string s = portName;
  if (s.rfind("\\\\.\\", 0) == 0) s = s.substr(4);
  if (s.size() < 4 || std::toupper(static_cast<unsigned char>(s[0])) != 'C' ||
      std::toupper(static_cast<unsigned char>(s[1])) != 'O' || std::toupper(static_cast<unsigned char>(s[2])) != 'M')
    return "";
  int n = 0;
  for (size_t i = 3; i < s.size(); ++i) {
    // The bound is tested before the next digit is added, so n stays below 2560 and a long digit
    // string cannot overflow it.
    if (!std::isdigit(static_cast<unsigned char>(s[i])) || n > 255) return "";
    n = n * 10 + (s[i] - '0');
  }
  if (n < 1 || n > 256) return "";
  std::string var = "FABKIT_COM" + std::to_string(n);
  // A variable that is set but empty counts as unset: COM3 then gives /dev/ttyS2.
  if (const char* e = std::getenv(var.c_str()); e && *e) return e;
  return "/dev/ttyS" + std::to_string(n - 1);
}

SerialHandle OpenSerialPort(const std::string& portName, const SerialSettings& st) {
  std::string path = SerialDevicePath(portName);
  if (path.empty()) return kInvalidSerial;
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return kInvalidSerial;
  auto fail = [&] {
    ::close(fd);
    return kInvalidSerial;
  };
  // The flock belongs to this open of the device, so a second open fails even within this process;
  // closing the descriptor releases it.
  if (!::isatty(fd) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail();
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return fail();
  ::cfmakeraw(&t);
  speed_t sp = Speed(st.baud);
  if (sp == B0 || ::cfsetispeed(&t, sp) != 0 || ::cfsetospeed(&t, sp) != 0) return fail();
  t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CMSPAR);
  t.c_cflag |= CLOCAL | CREAD;
  switch (st.dataBits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    case 8: t.c_cflag |= CS8; break;
    default: return fail();
  }
  switch (st.parity) {
    case kParityNone: break;
    case kParityOdd: t.c_cflag |= PARENB | PARODD; break;
    case kParityEven: t.c_cflag |= PARENB; break;
    // With CMSPAR the parity bit is constant: PARODD makes it 1 (mark), its absence 0 (space).
    case kParityMark: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case kParitySpace: t.c_cflag |= PARENB | CMSPAR; break;
    default: return fail();
  }
  if (st.stopBits == 2) t.c_cflag |= CSTOPB;
  else if (st.stopBits != 1) return fail();
  t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &t) != 0) return fail();
  ::tcflush(fd, TCIOFLUSH);
  std::lock_guard lock(g_lock);
  g_settings[fd] = st;
  return fd;
}

void CloseSerialPort(SerialHandle h) {
  if (h < 0) return;
  {
    std::lock_guard lock(g_lock);
    // Erased before the close: once closed, the number may go to a port opened on another thread,
    // whose new entry would be lost.
    g_settings.erase(h);
  }
  ::close(h);
}

bool SerialWrite(SerialHandle h, const void* data, size_t size, size_t* written) {
  if (written) *written = 0;
  SerialSettings st;
  {
    std::lock_guard lock(g_lock);
    auto it = g_settings.find(h);
    if (it == g_settings.end()) return false;
    st = it->second;
  }
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  // One deadline covers the whole buffer; partial writes do not extend it.
  uint64_t end = NowMs() + st.writeTimeoutMs;
  while (done < size) {
    ssize_t n = ::write(h, p + done, size - done);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    uint64_t now = NowMs();
    if (now >= end) break;
    pollfd q{h, POLLOUT, 0};
    ::poll(&q, 1, int(end - now));
  }
  if (written) *written = done;
  return done == size;
}

long SerialRead(SerialHandle h, void* data, size_t size, int timeoutMs) {
  SerialSettings st;
  {
    std::lock_guard lock(g_lock);
    auto it = g_settings.find(h);
    if (it == g_settings.end()) return -1;
    st = it->second;
  }
  // Zero looks once without waiting; a negative value takes the port's own time-out.
  const uint64_t end = NowMs() + uint64_t(timeoutMs >= 0 ? timeoutMs : int(st.readTimeoutMs));
  for (;;) {
    const uint64_t now = NowMs();
    const int left = now >= end ? 0 : int(end - now);
    pollfd q{h, POLLIN, 0};
    const int r = ::poll(&q, 1, left);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) return 0;
    const ssize_t n = ::read(h, data, size);
    if (n > 0) return long(n);
    if (n < 0 && errno != EAGAIN && errno != EINTR) return -1;
    // Readable with nothing to read: the far end has hung up, and the line says so at once
    // on every poll. The read waits out its time-out as on a quiet line, looking again now
    // and then for the line to come back.
    if (left == 0) return 0;
    // With 120 ms left the sleeps are about 50, 50 and 20 ms, then a last poll with no wait ends
    // the read.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, kHungUpLookMs)));
  }
}

}  // namespace plat
