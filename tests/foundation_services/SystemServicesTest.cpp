/*
 * Exercises the system-level helpers on a Linux host: waiting, driver services, serial ports and
 * version checks. Waits run for real or go to a hook that replaces them, services work below a
 * scratch folder set as machine root, and COM names are led to devices by environment variables.
 * The hook and the variables are process-wide and outlive a test, so a test that installs the hook
 * clears it again before it ends.
 */
#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "foundation/SystemServices.h"
#include "platform/os/Clock.h"
#include "platform/os/Debug.h"
#include "platform/os/Paths.h"
#include "platform/os/Services.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "support/TestSupport.h"

namespace {

TEST(PumpDelay, OnTheUiThreadTimersKeepRunning) {
  ASSERT_NE(Application, nullptr);
  ASSERT_TRUE(Application->IsUiThread());
  TTimer timer(nullptr);
  int ticks = 0;
  // A 10 ms timer could fire about 15 times in 150 ms. Asking for only 3 ticks leaves room for a
  // busy machine while still proving that messages were handled.
  timer.SetInterval(10);
  timer.OnTimer = [&](TObject*) { ++ticks; };
  timer.SetEnabled(true);
  uint32_t elapsed = PumpDelay(150);
  timer.SetEnabled(false);
  EXPECT_GT(elapsed, 150u);
  EXPECT_GE(ticks, 3);
}

TEST(PumpDelay, OnAWorkerItSleeps) {
  TTimer timer(nullptr);
  int ticks = 0;
  timer.SetInterval(5);
  timer.OnTimer = [&](TObject*) { ++ticks; };
  timer.SetEnabled(true);
  uint32_t elapsed = 0;
  std::thread worker([&] { elapsed = PumpDelay(60); });
  // join blocks the UI thread, so timer messages could only be handled if the worker's wait did
  // it. It also orders the worker's write to elapsed before the read below.
  worker.join();
  timer.SetEnabled(false);
  EXPECT_GT(elapsed, 60u);
  EXPECT_EQ(ticks, 0);  // nobody processed the UI thread's messages meanwhile
}

TEST(PumpDelay, ZeroWaitsAtLeastOneTick) {
  uint64_t start = plat::TickCountMs();
  EXPECT_GE(PumpDelay(0), 1u);
  EXPECT_GT(plat::TickCountMs(), start);
}

TEST(PumpDelay, HookReplacesTheWait) {
  uint32_t asked = 0;
  SetPumpDelayHook([&](uint32_t ms) {
    asked += ms;
    // Returning one more than asked shows that PumpDelay passes on the hook's result and not its
    // own argument.
    return ms + 1;
  });
  EXPECT_EQ(PumpDelay(5000), 5001u);
  // A null hook brings the real wait back for the tests that follow.
  SetPumpDelayHook(nullptr);
  EXPECT_EQ(asked, 5000u);
}

TEST(WaitNvmExpressCount, ChecksWithinItsBudget) {
  // No machine with NVMe controllers here: the count is 0.
  int waits = 0;
  SetPumpDelayHook([&](uint32_t ms) {
    ++waits;
    return ms;
  });
  // The wait succeeds once the count is at most the first argument: 0 fits 2 at the first check,
  // so no delay is asked for.
  EXPECT_TRUE(WaitNvmExpressCount(2, 50));
  EXPECT_EQ(waits, 0);
  EXPECT_FALSE(WaitNvmExpressCount(-1, 50));  // never reached: 3 checks, 20 ms apart
  EXPECT_EQ(waits, 3);
  waits = 0;
  // With a budget of 40, checks fall at 0 and 20, and the budget is used up at 40. A budget of 0
  // allows no check at all, so even a count that would fit gives false.
  EXPECT_FALSE(WaitNvmExpressCount(-1, 40));
  EXPECT_EQ(waits, 2);
  EXPECT_FALSE(WaitNvmExpressCount(2, 0));
  SetPumpDelayHook(nullptr);
}

class ServiceTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture object for each test, so each one gets its own scratch folder as
  // machine root.
  fktest::ScratchDir root{"svc"};
  void SetUp() override { plat::SetMachineRoot(root.str()); }
};

TEST_F(ServiceTest, CreateStartStopDelete) {
  root.Write("drv.sys", "x");
  // str() already ends with a separator, so the name is simply appended.
  const std::string image = root.str() + "drv.sys";
  // Start argument 1 registers a demand-start service, as the configuration read back shows.
  ASSERT_TRUE(CreateDriverService(image, 1, "TestDrv"));
  plat::ServiceConfig cfg;
  ASSERT_EQ(plat::QueryServiceConfig("TestDrv", &cfg), plat::kServiceOk);
  EXPECT_EQ(cfg.type, plat::kServiceKernelDriver);
  EXPECT_EQ(cfg.startType, plat::kServiceDemandStart);
  EXPECT_EQ(cfg.displayName, "TestDrv");
  EXPECT_TRUE(StartDriverService("TestDrv"));
  EXPECT_TRUE(StartDriverService("TestDrv"));  // already running
  EXPECT_TRUE(StopDriverService("TestDrv"));
  // Starting twice succeeds, but stopping a service that no longer runs reports false.
  EXPECT_FALSE(StopDriverService("TestDrv"));
  EXPECT_TRUE(DeleteDemandStartService("TestDrv"));
  EXPECT_FALSE(plat::ServiceExists("TestDrv"));
  EXPECT_FALSE(StopDriverService("NoSuch"));
  // A missing image does not start.
  ASSERT_TRUE(CreateDriverService(root.str() + "gone.sys", 1, "Gone"));
  EXPECT_FALSE(StartDriverService("Gone"));
}

TEST_F(ServiceTest, SystemStartServiceIsStoppedButKept) {
  root.Write("drv.sys", "x");
  ASSERT_TRUE(CreateDriverService(root.str() + "drv.sys", 0, "Boot"));
  ASSERT_TRUE(StartDriverService("Boot"));
  // The call returns true although it only stops this service: start argument 0 makes it one that
  // is not deleted.
  EXPECT_TRUE(DeleteDemandStartService("Boot"));
  EXPECT_TRUE(plat::ServiceExists("Boot"));
  uint32_t state = 0;
  ASSERT_EQ(plat::QueryServiceState("Boot", &state), plat::kServiceOk);
  EXPECT_EQ(state, plat::kServiceStopped);
  // Creating it again first removes an older demand-start service, not this one.
  EXPECT_FALSE(CreateDriverService(root.str() + "drv.sys", 1, "Boot"));
}

TEST(ComPort, MissingPortGivesNone) {
  // The variable is named after the port and holds the device path to open. The LPT1 name is
  // refused because it is no COM port.
  setenv("FABKIT_COM9", "/nonexistent/tty", 1);
  EXPECT_EQ(OpenComPort("\\\\.\\COM9", 0), plat::kInvalidSerial);
  EXPECT_EQ(OpenComPort("\\\\.\\LPT1", 0), plat::kInvalidSerial);
  EXPECT_FALSE(SendComText(plat::kInvalidSerial, "SCAN_READY"));
}

TEST(ComPort, PseudoTerminalCarriesTheText) {
  int master = -1, slave = -1;
  char name[256] = {};
  // The port opens the slave side by name, and the test reads from the master side what was sent.
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  setenv("FABKIT_COM7", name, 1);
  for (int parity = 0; parity <= 4; ++parity) {
    plat::SerialHandle h = OpenComPort("\\\\.\\COM7", parity);
    ASSERT_NE(h, plat::kInvalidSerial) << parity;
    // Must be closed before the next round, since a port that is open cannot be opened again.
    plat::CloseSerialPort(h);
  }
  plat::SerialHandle h = OpenComPort("\\\\.\\COM7", 2);
  ASSERT_NE(h, plat::kInvalidSerial);
  EXPECT_EQ(OpenComPort("\\\\.\\COM7", 2), plat::kInvalidSerial);  // not shared
  // Cleared so that the last lines checked below can only come from the two sends.
  plat::ClearRecentDebugLines();
  ASSERT_TRUE(SendComText(h, "SCAN_READY"));
  char buf[1024] = {};
  ssize_t n = read(master, buf, sizeof buf);
  EXPECT_EQ(std::string(buf, size_t(n > 0 ? n : 0)), "SCAN_READY");
  std::string big(600, 'A');
  ASSERT_TRUE(SendComText(h, big));
  size_t got = 0;
  // The terminal may deliver the text in pieces, so the lengths are added up. All 600 bytes
  // arrive: exceeding 512 changes only what is logged.
  while (got < 600) {
    n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    got += size_t(n);
  }
  EXPECT_EQ(got, 600u);
  auto lines = plat::RecentDebugLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "[RS232]Send:SCAN_READY, Size:10");
  EXPECT_EQ(lines.back(), "[RS232]UARTSendCommand buffer is not enought, 600 > 512");
  plat::CloseSerialPort(h);
  close(slave);
  close(master);
  unsetenv("FABKIT_COM7");
}

TEST(SystemTests, Versions) {
  EXPECT_FALSE(IsWow64());  // a 64-bit build
  EXPECT_TRUE(Is64BitSystem());
  // Removed first so that a value from the outside cannot hide the default, which counts as
  // Windows 10.
  unsetenv("FABKIT_SYSTEM_MAJOR");
  EXPECT_TRUE(IsWindows10());
  setenv("FABKIT_SYSTEM_MAJOR", "6", 1);
  EXPECT_FALSE(IsWindows10());
  unsetenv("FABKIT_SYSTEM_MAJOR");
}

}  // namespace
