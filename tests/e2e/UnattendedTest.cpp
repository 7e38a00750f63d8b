// The unattended run of the station program itself ("/s Default.ini"), as scripts/run starts
// it without a display: one line per port and the log folders on the console, exit code 0
// when every port passed, "Default" recorded as the current configuration; with "/noClose"
// the program waits until "HaltOnError.dbg" is deleted. Each test has its own copy of the
// laid-out station and its own machine root.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/IniFile.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

class Unattended : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& e : fs::directory_iterator(fktest::StationDir())) {
      const std::string name = e.path().filename().string();
      if (name == "Log File" || name == "TestResult" || name == "RDT File" || name == "File For Linux Tool" ||
          name == "Config" || name.find(".log") != std::string::npos || name.find("_PASS.ini") != std::string::npos ||
          name.find("_FAIL.ini") != std::string::npos)
        continue;
      fs::copy(e.path(), dir_.path() / name, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    const fs::path kit = fktest::SourceDir() / "kit";
    for (const char* f : {"System.ini", "Setting.set", "FlashSet.ini"})
      fs::copy_file(kit / f, dir_.path() / f, fs::copy_options::overwrite_existing);
    fs::copy(kit / "Config", dir_.path() / "Config", fs::copy_options::recursive);
    fs::remove_all(dir_.path() / "machine" / "drives");
    std::ofstream(dir_.path() / "machine" / "Station.ini", std::ios::trunc)
        << "[Machine]\nFixture=PCIe\nSlots=12\nPopulated=0-2\nDriver=Miniport\nSystemLetter=C\n\n"
           "[Defaults]\nModel=QN4817LV NVMe SSD 512GB\nFirmware=SIM10000\nCapacity=512GB\n\n"
           "[Slot2]\nFault1 = lib:ZyrPtestChkGPIOSetting status=01/05\n";
    // The run's configuration; the command line makes it the current one.
    fs::copy_file(dir_.path() / "Config" / "Default.ini", dir_.path() / "Config" / "Line3.ini");
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  void Launch(const std::vector<std::string>& args) {
    if (::pipe(out_) != 0) FAIL() << "pipe";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out_[1], 1);
      ::close(out_[0]);
      ::close(out_[1]);
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      ::unsetenv("FABKIT_MACHINE");
      const std::string exe = (dir_.path() / "Mp4817lv").string();
      std::vector<char*> argv{const_cast<char*>(exe.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(exe.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out_[1]);
  }
  // The program's exit code once it has ended (bounded, so a hang fails the test).
  int WaitForExit(std::string& output, int seconds = 180) {
    std::thread reader([&] {
      char b[4096];
      ssize_t n;
      while ((n = ::read(out_[0], b, sizeof b)) > 0) output.append(b, size_t(n));
    });
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    pid_t done = 0;
    while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (done == 0) ::kill(pid_, SIGKILL), ::waitpid(pid_, &status, 0);
    pid_ = -1;
    reader.join();
    ::close(out_[0]);
    return done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string CurrentConfig() { return plat::IniFile(dir_.str() + "System.ini").ReadString("INITIAL", "IniName", ""); }

  fktest::ScratchDir dir_{"e2e-unattended"};
  pid_t pid_ = -1;
  int out_[2] = {-1, -1};
};

TEST_F(Unattended, RunPrintsEveryPortAndRecordsDefaultAsTheCurrentConfiguration) {
  Launch({"/s", "Line3.ini"});
  std::string output;
  EXPECT_EQ(WaitForExit(output), 1) << output;  // one port fails
  EXPECT_NE(output.find("Port  0  PASS              SN FK000000000000000001\n"), std::string::npos) << output;
  EXPECT_NE(output.find("Port  1  PASS              SN FK000000000000000002\n"), std::string::npos) << output;
  EXPECT_NE(output.find("Port  2  FAIL  3006(0505)  SN FK000000000000000003\n"), std::string::npos) << output;
  EXPECT_NE(output.find("2 of 3 ports passed\n"), std::string::npos);
  EXPECT_NE(output.find("Production log: " + dir_.str() + "Log File/"), std::string::npos) << output;
  EXPECT_EQ(CurrentConfig(), "Default");
}

TEST_F(Unattended, NoCloseWaitsUntilTheHaltMarkerIsDeleted) {
  Launch({"/s", "Line3.ini", "/noClose"});
  const fs::path marker = dir_.path() / "HaltOnError.dbg";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(180);
  while (!fs::exists(marker) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(marker));
  EXPECT_EQ(fs::file_size(marker), 0u);
  // Still waiting a while later.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  ASSERT_EQ(::waitpid(pid_, nullptr, WNOHANG), 0) << "the program did not wait";
  EXPECT_EQ(CurrentConfig(), "Line3") << "\"Default\" is recorded after the wait";
  fs::remove(marker);
  std::string output;
  EXPECT_EQ(WaitForExit(output), 1) << output;
  EXPECT_NE(output.find("2 of 3 ports passed\n"), std::string::npos) << output;
  EXPECT_EQ(CurrentConfig(), "Default");
}

}  // namespace
