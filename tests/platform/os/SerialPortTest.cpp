// Serial ports on a pseudo-terminal pair: a line whose far end has hung up reads as a quiet
// line (the read waits out its time-out) instead of answering "nothing" at once forever.
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "platform/os/SerialPort.h"

namespace {

TEST(SerialPort, AReadOnAHungUpLineWaitsItsTimeOut) {
  int far = -1, near = -1;
  char name[256] = {};
  ASSERT_EQ(openpty(&far, &near, name, nullptr, nullptr), 0);
  setenv("FABKIT_COM9", name, 1);
  plat::SerialHandle h = plat::OpenSerialPort("COM9", plat::SerialSettings{});
  ASSERT_NE(h, plat::kInvalidSerial);
  ASSERT_EQ(::write(far, "SCAN", 4), 4);
  char buf[64] = {};
  EXPECT_EQ(plat::SerialRead(h, buf, sizeof buf, 2000), 4);

  ::close(far);  // the station controller hangs up
  for (int i = 0; i < 3; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    const long n = plat::SerialRead(h, buf, sizeof buf, 200);
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_LE(n, 0);
    // A lower bound only: a reader looping on these reads cannot spin.
    EXPECT_GE(waited, std::chrono::milliseconds(150)) << "read " << i << " came back at once";
  }
  plat::CloseSerialPort(h);
  ::close(near);
  unsetenv("FABKIT_COM9");
}

}  // namespace
