// The unattended run of the station program itself ("/s <configuration>"), as scripts/run
// starts it without a display: one line per port with its failure code and result text,
// the logs that exist, exit code 0 only when every port passed, "Default" recorded as the
// current configuration; with "/noClose" the program waits until "HaltOnError.dbg" is
// deleted. Every window of such a run is written out and answered by its default, so a
// start-up error ends the program at once; stopping scripts/run stops the program. Each
// test has its own copy of the laid-out station and its own machine root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/RunSummary.h"
#include "foundation/MsgBox.h"
#include "platform/os/Clock.h"
#include "platform/os/Debug.h"
#include "platform/os/IniFile.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Four slots: two good drives, an empty slot and a drive whose ISP download fails.
constexpr char kStation[] =
    "[Machine]\nFixture=PCIe\nSlots=4\nPopulated=0,1,3\nDriver=Miniport\nSystemLetter=C\n\n"
    "[Defaults]\nModel=QN4817LV NVMe SSD 512GB\nFirmware=SIM10000\nCapacity=512GB\n\n"
    "[Slot3]\nFault1 = lib:ZyrPtestDownloadIsp status=01/02\n";

// Two drives, the second one never comes back from its ISP download: the run goes on
// until something stops it.
constexpr char kHangingStation[] =
    "[Machine]\nFixture=PCIe\nSlots=2\nPopulated=0-1\nDriver=Miniport\nSystemLetter=C\n\n"
    "[Defaults]\nModel=QN4817LV NVMe SSD 512GB\nFirmware=SIM10000\nCapacity=512GB\n\n"
    "[Slot1]\nFault1 = lib:ZyrPtestDownloadIsp hang\n";

// The same two drives, nothing injected.
constexpr char kTwoDrives[] =
    "[Machine]\nFixture=PCIe\nSlots=2\nPopulated=0-1\nDriver=Miniport\nSystemLetter=C\n\n"
    "[Defaults]\nModel=QN4817LV NVMe SSD 512GB\nFirmware=SIM10000\nCapacity=512GB\n";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A process is gone once it has ended and been reaped (or is only a zombie).
bool ProcessGone(pid_t pid) {
  const std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return true;
  const size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

class Unattended : public ::testing::Test {
 protected:
  void SetUp() override {
    fktest::CopyFreshStation(dir_.path());
    WriteStation(kStation);
    // The run's configuration; the command line makes it the current one.
    fs::copy_file(dir_.path() / "Config" / "Default.ini", dir_.path() / "Config" / "Line3.ini");
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (std::thread& t : readers_) t.join();  // the output ends with the program
    if (const pid_t station = StationPid(); station > 0) ::kill(station, SIGKILL);
  }
  void WriteStation(const char* text) { std::ofstream(dir_.path() / "machine" / "Station.ini", std::ios::trunc) << text; }

  // Starts the station program, or with `viaScript` scripts/run --auto on this station
  // folder (`autoFlag` false: without --auto). An empty value in `env` removes the variable.
  void Launch(const std::vector<std::string>& args, bool viaScript = false,
              const std::map<std::string, std::string>& env = {}, bool autoFlag = true) {
    if (::pipe(out_) != 0 || ::pipe(err_) != 0) FAIL() << "pipe";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out_[1], 1);
      ::dup2(err_[1], 2);
      for (int fd : {out_[0], out_[1], err_[0], err_[1]}) ::close(fd);
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      ::unsetenv("FABKIT_MACHINE");
      ::setenv("FABKIT_STATION", dir_.str().c_str(), 1);
      for (const auto& [k, v] : env) v.empty() ? ::unsetenv(k.c_str()) : ::setenv(k.c_str(), v.c_str(), 1);
      const std::string exe =
          viaScript ? (fktest::SourceDir() / "scripts" / "run").string() : (dir_.path() / "Mp4817lv").string();
      std::vector<char*> argv{const_cast<char*>(exe.c_str())};
      std::vector<std::string> all = args;
      if (viaScript && autoFlag) all.insert(all.begin(), "--auto");
      for (const std::string& a : all) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(exe.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out_[1]);
    ::close(err_[1]);
    readers_.emplace_back([this] { Drain(out_[0], &stdout_); });
    readers_.emplace_back([this] { Drain(err_[0], &stderr_); });
  }
  static void Drain(int fd, std::string* into) {
    char b[4096];
    ssize_t n;
    while ((n = ::read(fd, b, sizeof b)) > 0) into->append(b, size_t(n));
    ::close(fd);
  }
  // The exit code once the launched process has ended (bounded, so a hang fails the test);
  // -1 when it did not end in time, 128 + n when signal n ended it.
  int WaitForExit(int seconds = 180) {
    int status = 0;
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    pid_t done = 0;
    while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (done == 0) ::kill(pid_, SIGKILL), ::waitpid(pid_, &status, 0);
    pid_ = -1;
    for (std::thread& t : readers_) t.join();
    readers_.clear();
    if (done <= 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // The station program of this folder while it runs (started directly or by the script).
  pid_t StationPid() const {
    const fs::path exe = dir_.path() / "Mp4817lv";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
      const std::string name = e.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code ec2;
      if (fs::read_symlink(e.path() / "exe", ec2) == exe && !ProcessGone(pid_t(std::stoi(name))))
        return pid_t(std::stoi(name));
    }
    return -1;
  }
  pid_t WaitForStation(int seconds) const {
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    pid_t pid = -1;
    while ((pid = StationPid()) <= 0 && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return pid;
  }
  std::string SavedBegin() {
    return plat::IniFile(dir_.str() + "Config/Line3.ini").ReadString("TESTPROCEDURE", "SERIALBEGIN", "");
  }
  // The run's serial numbers are reserved once Start has taken them (bounded wait).
  bool WaitForReservation(const std::string& next, int seconds = 120) {
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    while (SavedBegin() != next && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return SavedBegin() == next;
  }
  std::string CurrentConfig() { return plat::IniFile(dir_.str() + "System.ini").ReadString("INITIAL", "IniName", ""); }

  fktest::ScratchDir dir_{"e2e-unattended"};
  pid_t pid_ = -1;
  int out_[2] = {-1, -1};
  int err_[2] = {-1, -1};
  std::vector<std::thread> readers_;
  std::string stdout_, stderr_;
};

TEST_F(Unattended, RunPrintsEveryPortWithItsResultAndRecordsDefaultAsTheCurrentConfiguration) {
  // The MES logs and the pass/fail markers switched on.
  plat::IniFile system(dir_.str() + "System.ini");
  ASSERT_TRUE(system.WriteString("FUNCTION", "EnabledPeltLog", "1"));
  ASSERT_TRUE(system.WriteString("OPTION", "SaveSNIni", "1"));
  Launch({"/s", "Line3.ini"});
  ASSERT_EQ(WaitForExit(), 1) << stdout_ << stderr_;  // one port fails
  EXPECT_TRUE(Contains(stdout_,
                       "Port  0  PASS              SN FK000000000000000001\n"
                       "Port  1  PASS              SN FK000000000000000002\n"
                       "Port  2  EMPTY    no drive in the slot\n"
                       "Port  3  FAIL  4016(1602)  SN FK000000000000000003  "
                       "Download ISP Fail(40)/(16/16.02)Download ISP Fail\n"
                       "2 of 3 ports passed\n"))
      << stdout_;
  EXPECT_TRUE(Contains(stdout_, "Production log: " + dir_.str() + "Log File/")) << stdout_;
  EXPECT_TRUE(Contains(stdout_, "MES logs: " + dir_.str() + "machine/C/MES_Log/\n")) << stdout_;
  EXPECT_TRUE(Contains(stdout_, "Pass/fail markers: " + dir_.str() + "\n")) << stdout_;
  EXPECT_TRUE(fs::exists(dir_.path() / "FK000000000000000003_FAIL.ini"));
  // Every path the summary names exists.
  std::istringstream lines(stdout_);
  int paths = 0;
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find(": /");
    if (at == std::string::npos) continue;
    ++paths;
    EXPECT_TRUE(fs::exists(line.substr(at + 2))) << line;
  }
  EXPECT_GE(paths, 1);
  EXPECT_EQ(CurrentConfig(), "Default");
}

// Every drive present passing ends with exit code 0, an empty slot besides; a drive in its
// slot that answers no Identify at the scan, or drops off during it, is no empty slot: it did
// not run, and the run is no success however well the others went. The second run goes on with the first one's serials.
TEST_F(Unattended, TheExitCodeIsZeroOnlyWhenEveryDrivePresentPassed) {
  struct Case {
    const char* name;
    const char* populated;
    const char* slots;  // the drives' own keys
    int exitCode;
    const char* summary;
  };
  const Case cases[] = {
      {"every port passing", "0,1,3", "", 0,
       "Port  0  PASS              SN FK000000000000000001\n"
       "Port  1  PASS              SN FK000000000000000002\n"
       "Port  2  EMPTY    no drive in the slot\n"
       "Port  3  PASS              SN FK000000000000000003\n"
       "3 of 3 ports passed\n"},
      {"a drive present that answers nothing at the scan", "0-2", "[Slot1]\nFault1 = admin:06 status=0/06\n", 1,
       "Port  0  PASS              SN FK000000000000000004\n"
       "Port  1  NOT RUN  the drive in the slot did not answer at the scan\n"
       "Port  2  PASS              SN FK000000000000000005\n"
       "Port  3  EMPTY    no drive in the slot\n"
       "2 of 2 ports passed; 1 drive present did not answer\n"},
      {"a drive present that drops off at the scan", "0-2", "[Slot1]\nFault1 = any drop after=3\n", 1,
       "Port  0  PASS              SN FK000000000000000006\n"
       "Port  1  NOT RUN  the drive in the slot did not answer at the scan\n"
       "Port  2  PASS              SN FK000000000000000007\n"
       "Port  3  EMPTY    no drive in the slot\n"
       "2 of 2 ports passed; 1 drive present did not answer\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_.path() / "machine" / "drives");
    WriteStation((std::string("[Machine]\nFixture=PCIe\nSlots=4\nPopulated=") + c.populated +
                  "\nDriver=Miniport\nSystemLetter=C\n\n"
                  "[Defaults]\nModel=QN4817LV NVMe SSD 512GB\nFirmware=SIM10000\nCapacity=512GB\n\n" + c.slots)
                     .c_str());
    stdout_.clear();
    stderr_.clear();
    Launch({"/s", "Line3.ini"});
    ASSERT_EQ(WaitForExit(), c.exitCode) << stdout_ << stderr_;
    EXPECT_TRUE(Contains(stdout_, c.summary)) << stdout_;
    EXPECT_EQ(CurrentConfig(), "Default");
    if (c.exitCode == 0) continue;
    const std::string log = ReadAll(dir_.path() / "Debug.log");
    EXPECT_TRUE(Contains(log, "Port map: port 1: the drive in the slot did not answer at the scan")) << log;
  }
}

TEST_F(Unattended, NoCloseWaitsUntilTheHaltMarkerIsDeleted) {
  Launch({"/s", "Line3.ini", "/noClose"});
  const fs::path marker = dir_.path() / "HaltOnError.dbg";
  const auto until = Clock::now() + std::chrono::seconds(180);
  while (!fs::exists(marker) && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(marker));
  EXPECT_EQ(fs::file_size(marker), 0u);
  // Still waiting a while later.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  ASSERT_EQ(::waitpid(pid_, nullptr, WNOHANG), 0) << "the program did not wait";
  EXPECT_EQ(CurrentConfig(), "Line3") << "\"Default\" is recorded after the wait";
  fs::remove(marker);
  EXPECT_EQ(WaitForExit(), 1) << stdout_;
  EXPECT_TRUE(Contains(stdout_, "2 of 3 ports passed\n")) << stdout_;
  EXPECT_EQ(CurrentConfig(), "Default");
}

TEST_F(Unattended, AMissingConfigurationEndsTheRunAtOnceWithItsMessage) {
  const auto start = Clock::now();
  Launch({"/s", "Nope.ini"}, /*viaScript=*/true);
  EXPECT_EQ(WaitForExit(60), 2) << stdout_ << stderr_;
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30)) << "nobody answers a box here";
  EXPECT_TRUE(Contains(stderr_, "[Error] Error!There is no Nope.ini file in ./Config\n")) << stderr_;
  EXPECT_TRUE(Contains(stderr_, "The automatic run did not start\n")) << stderr_;
  EXPECT_FALSE(Contains(stdout_, "ports passed")) << stdout_;
  EXPECT_TRUE(Contains(ReadAll(dir_.path() / "Debug.log"), "[Error] Error!There is no Nope.ini file in ./Config"));
}

// An automatic run on a fixture without a drive says so and closes the program: nothing is
// started, nobody is asked, the run counts as not started.
TEST_F(Unattended, AnAutomaticRunWithoutADriveSaysSoAndCloses) {
  WriteStation("[Machine]\nFixture=PCIe\nSlots=4\nPopulated=\nDriver=Miniport\nSystemLetter=C\n");
  const auto start = Clock::now();
  Launch({"/s", "Default.ini"}, /*viaScript=*/true);
  EXPECT_EQ(WaitForExit(60), 2) << stdout_ << stderr_;
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30)) << "nobody answers a box here";
  EXPECT_TRUE(Contains(stderr_, "There is no device!It will close AP!")) << stderr_;
  EXPECT_FALSE(Contains(stdout_, "ports passed")) << stdout_;
  EXPECT_TRUE(Contains(ReadAll(dir_.path() / "Debug.log"), "There is no device!It will close AP!"));
}

// The line's station variant that reads the run's result from "InitCardResult.log": an
// automatic run leaves "Fail" there when any port failed, and the next run that passes
// whole writes "Success" over it.
TEST_F(Unattended, TheRunResultFileSaysWhetherEveryPortPassed) {
  ASSERT_TRUE(plat::IniFile(dir_.str() + "System.ini").WriteString("OPTION", "Quellon", "1"));
  // The variant's own images come from the folder of its flash.
  const char* flash = "Sandisk_bics3_256Gb_TLC";
  ASSERT_TRUE(plat::IniFile(dir_.str() + "Config/Line3.ini").WriteString("TESTPROCEDURE", "FlashPartNum", flash));
  const fs::path result = dir_.path() / "InitCardResult.log";
  const struct {
    const char* station;
    int exitCode;
    const char* text;
  } cases[] = {{kStation, 1, "Fail"}, {kTwoDrives, 0, "Success"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    fs::remove_all(dir_.path() / "machine" / "drives");
    std::string station = c.station;
    station.insert(station.find("Capacity=512GB\n") + 15, std::string("Flash=") + flash + "\n");
    WriteStation(station.c_str());
    stdout_.clear();
    stderr_.clear();
    Launch({"/s", "Line3.ini"});
    ASSERT_EQ(WaitForExit(), c.exitCode) << stdout_ << stderr_;
    EXPECT_EQ(ReadAll(result), c.text);
  }
}

// What scripts/run takes, what it refuses before anything is built or started, and the
// program started where no window can open.
TEST_F(Unattended, TheCommandLineSaysWhatItTakesAndRefusesTheRest) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool viaScript;
    std::map<std::string, std::string> env;
    int exitCode;
    std::vector<std::string> out, err;  // texts each stream must hold
  };
  const std::map<std::string, std::string> noDisplay{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}};
  const Case cases[] = {
      {"--help",
       {"--help"},
       true,
       {},
       0,
       {"--auto", "/s <name>.ini", "/noClose", "FABKIT_STATION", "FABKIT_MACHINE", "FABKIT_RUN_TIMEOUT",
        "FABKIT_COM<n>", "124", "143"},
       {}},
      {"-h", {"-h"}, true, {}, 0, {"Usage: scripts/run"}, {}},
      {"--bogus", {"--bogus"}, true, {}, 2, {}, {"unknown argument '--bogus'"}},
      {"/x foo", {"/x", "foo"}, true, {}, 2, {}, {"unknown argument '/x'"}},
      {"/s without a name", {"/s"}, true, {}, 2, {}, {"/s needs the name of a configuration file"}},
      {"/s a.ini /x", {"/s", "Line3.ini", "/x"}, true, {}, 2, {}, {"unknown argument '/x'"}},
      {"no display", {}, false, noDisplay, 2, {}, {"No display for the station window"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Launch(c.args, c.viaScript, c.env, /*autoFlag=*/false);
    EXPECT_EQ(WaitForExit(60), c.exitCode) << stdout_ << stderr_;
    for (const std::string& t : c.out) EXPECT_TRUE(Contains(stdout_, t)) << t << "\n" << stdout_;
    for (const std::string& t : c.err) EXPECT_TRUE(Contains(stderr_, t)) << t << "\n" << stderr_;
    if (c.exitCode == 2) {
      EXPECT_EQ(std::count(stderr_.begin(), stderr_.end(), '\n'), 1) << "one line: " << stderr_;
      EXPECT_TRUE(stdout_.empty()) << stdout_;
      EXPECT_LT(StationPid(), 0) << "nothing was started";
    }
    stdout_.clear();
    stderr_.clear();
  }
}

TEST_F(Unattended, StoppingTheScriptStopsTheStationProgram) {
  struct Case {
    const char* name;
    int signal;        // 0: the script's own time-out
    int scriptResult;  // its exit code
  };
  const Case cases[] = {{"SIGTERM", SIGTERM, 143}, {"SIGINT", SIGINT, 130}, {"time-out", 0, 124}};
  WriteStation(kHangingStation);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_.path() / "machine" / "drives");
    Launch({"/s", "Line3.ini"}, /*viaScript=*/true,
           {{"FABKIT_RUN_TIMEOUT", c.signal ? "600" : "4"}});
    const pid_t station = WaitForStation(60);
    ASSERT_GT(station, 0) << "the script started no station program";
    if (c.signal) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the run is under way
      ASSERT_EQ(::waitpid(pid_, nullptr, WNOHANG), 0) << "the run ended before the stop";
      ::kill(pid_, c.signal);
    }
    EXPECT_EQ(WaitForExit(60), c.scriptResult) << stdout_ << stderr_;
    const auto until = Clock::now() + std::chrono::seconds(15);
    while (!ProcessGone(station) && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(ProcessGone(station)) << "the station program outlived the script";
    EXPECT_TRUE(Contains(stderr_, c.signal ? "Stopped; the station program was stopped too"
                                           : "The run did not end within 4 s"))
        << stderr_;
    if (const pid_t left = StationPid(); left > 0) ::kill(left, SIGKILL);
    stdout_.clear();
    stderr_.clear();
  }
}

TEST_F(Unattended, AKillDuringARunIssuesNoSerialNumberTwice) {
  WriteStation(kHangingStation);
  Launch({"/s", "Line3.ini"});
  ASSERT_TRUE(WaitForReservation("FK000000000000000003")) << stdout_ << stderr_;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // port 0 writes its drive meanwhile
  ASSERT_EQ(::waitpid(pid_, nullptr, WNOHANG), 0) << "the run ended before the kill";
  ::kill(pid_, SIGKILL);
  EXPECT_EQ(WaitForExit(), 128 + SIGKILL);
  // The same drives again, the hang gone: the next run goes on after the killed run's numbers.
  WriteStation(kTwoDrives);
  stdout_.clear();
  stderr_.clear();
  Launch({"/s", "Line3.ini"});
  ASSERT_EQ(WaitForExit(), 0) << stdout_ << stderr_;
  EXPECT_TRUE(Contains(stdout_,
                       "Port  0  PASS              SN FK000000000000000003\n"
                       "Port  1  PASS              SN FK000000000000000004\n"))
      << stdout_;
}

// The serial number after `serial` (the digits at its end counted on, their width kept).
std::string NextSerial(std::string serial) {
  for (size_t i = serial.size(); i-- > 0 && serial[i] >= '0' && serial[i] <= '9';) {
    if (serial[i] != '9') {
      ++serial[i];
      return serial;
    }
    serial[i] = '0';
  }
  return serial;
}

// Every file of the folder whose name holds `part`, read whole.
std::vector<std::string> FilesNaming(const fs::path& folder, const std::string& part) {
  std::vector<std::string> texts;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (Contains(e.path().filename().string(), part)) texts.push_back(ReadAll(e.path()));
  return texts;
}

// A run stopped mid-way keeps every record of the drives it gave a serial number: the one
// still running when the stop came gets a failed record saying the run was stopped there.
TEST_F(Unattended, AStopMidRunKeepsTheRecordsOfEveryDriveThatGotASerialNumber) {
  plat::IniFile system(dir_.str() + "System.ini");
  ASSERT_TRUE(system.WriteString("FUNCTION", "EnabledPeltLog", "1"));
  ASSERT_TRUE(system.WriteString("OPTION", "SaveSNIni", "1"));
  struct Case {
    const char* name;
    int signal;
    bool viaScript;
    int exitCode;
  };
  const Case cases[] = {{"SIGTERM to scripts/run", SIGTERM, true, 143},
                        {"SIGTERM", SIGTERM, false, 1},
                        {"SIGINT", SIGINT, false, 1},
                        {"SIGHUP", SIGHUP, false, 1}};
  WriteStation(kHangingStation);
  const fs::path mes = dir_.path() / "machine" / "C" / "MES_Log";
  const fs::path log = dir_.path() / "Log File";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_.path() / "machine" / "drives");
    fs::remove_all(mes);
    fs::remove_all(log);
    const std::string first = SavedBegin(), second = NextSerial(first);
    stdout_.clear();
    stderr_.clear();
    Launch({"/s", "Line3.ini"}, c.viaScript);
    ASSERT_TRUE(WaitForReservation(NextSerial(second))) << stdout_ << stderr_;
    std::this_thread::sleep_for(std::chrono::seconds(9));  // port 0 finishes, port 1 hangs
    ASSERT_EQ(::waitpid(pid_, nullptr, WNOHANG), 0) << "the run ended before the stop";
    ::kill(c.viaScript ? pid_ : StationPid(), c.signal);
    EXPECT_EQ(WaitForExit(60), c.exitCode) << stdout_ << stderr_;

    // Port 0 passed; port 1 failed at its ISP download, stopped there.
    EXPECT_TRUE(Contains(stdout_, "Port  0  PASS              SN " + first)) << stdout_;
    EXPECT_TRUE(Contains(stdout_, "Port  1  FAIL  4090(0000)  SN " + second + "  Download Isp"))
        << stdout_;
    EXPECT_TRUE(Contains(stdout_, "(Run stopped: the station program was stopped during this step)")) << stdout_;
    EXPECT_TRUE(fs::exists(dir_.path() / (first + "_PASS.ini")));
    EXPECT_TRUE(fs::exists(dir_.path() / (second + "_FAIL.ini")));
    const std::vector<std::string> passLog = FilesNaming(mes, first), failLog = FilesNaming(mes, second);
    ASSERT_EQ(passLog.size(), 1u);
    ASSERT_EQ(failLog.size(), 1u);
    EXPECT_TRUE(Contains(passLog[0], "Result=Pass\r\n")) << passLog[0];
    EXPECT_TRUE(Contains(failLog[0], "Result=NG\r\n")) << failLog[0];
    EXPECT_TRUE(Contains(failLog[0], "Run stopped")) << failLog[0];
    const std::vector<std::string> lines = FilesNaming(log, ".txt");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(Contains(lines[0], first)) << lines[0];
    EXPECT_TRUE(Contains(lines[0], second)) << lines[0];
    EXPECT_TRUE(Contains(lines[0], "\t4090(0000)\r\n")) << lines[0];
    if (const pid_t left = StationPid(); left > 0) ::kill(left, SIGKILL);
  }
}

TEST_F(Unattended, ASecondProgramOnTheSameFolderIsRefused) {
  WriteStation(kHangingStation);
  Launch({"/s", "Line3.ini"});
  ASSERT_TRUE(WaitForReservation("FK000000000000000003")) << stdout_ << stderr_;
  // The second program, its output in a file: refused at once, the first one runs on.
  const fs::path output = dir_.path() / "second.txt";
  const pid_t second = ::fork();
  if (second == 0) {
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::unsetenv("FABKIT_MACHINE");
    const std::string exe = (dir_.path() / "Mp4817lv").string();
    ::execl(exe.c_str(), exe.c_str(), "/s", "Line3.ini", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  const auto until = Clock::now() + std::chrono::seconds(60);
  pid_t done = 0;
  while ((done = ::waitpid(second, &status, WNOHANG)) == 0 && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (done == 0) ::kill(second, SIGKILL), ::waitpid(second, &status, 0);
  ASSERT_EQ(done, second) << "the second program did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
  const std::string said = ReadAll(output);
  EXPECT_TRUE(Contains(said, "[Error] Another station program is running in " + dir_.str() +
                                 ": only one station program may use a station folder\n"))
      << said;
  EXPECT_FALSE(Contains(said, "ports passed")) << said;
  EXPECT_EQ(SavedBegin(), "FK000000000000000003") << "the second program took no serial numbers";
  EXPECT_EQ(::waitpid(pid_, nullptr, WNOHANG), 0) << "the first program runs on";
}

// Broken input, one thing at a time on a station that otherwise passes: the run is refused
// with exit 2 and its reason, no serial number is taken and no drive receives anything.
TEST_F(Unattended, BrokenInputIsRefusedWithExitTwoAndNoDriveWritten) {
  auto poke = [this](const std::string& rel, std::streamoff at, const std::string& bytes) {
    std::fstream f(dir_.path() / rel, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    f.write(bytes.data(), std::streamsize(bytes.size()));
  };
  auto configKey = [this](const char* key, const std::string& value) {
    plat::IniFile ini(dir_.str() + "Config/Line3.ini");
    ASSERT_TRUE(ini.WriteString("TESTPROCEDURE", key, value));
  };
  struct Case {
    const char* name;
    const char* file;  // what the case spoils, laid out again after it
    std::function<void()> spoil;
    const char* said;  // a part of what the program says on standard error
  };
  const Case cases[] = {
      {"core0 digest header length spoilt", "Firmware/B16/ISP4817LV_core0.bin",
       [&] {
         poke("Firmware/B16/ISP4817LV_core0.bin", 666, "\xFF");
         poke("Firmware/B16/ISP4817LV_core0.bin", 100000, "EVIL");
       },
       "ISP4817LV_core0.bin is damaged: its digest header names 16776512 bytes from byte 704"},
      {"core1 digest range inside the header", "Firmware/B16/ISP4817LV_core1.bin",
       [&] { poke("Firmware/B16/ISP4817LV_core1.bin", 660, std::string("\x10\0\0\0", 4)); },
       "ISP4817LV_core1.bin is damaged: its digest header names"},
      {"the lock is a folder", "Mp4817lv.lock", [&] {
         fs::remove(dir_.path() / "Mp4817lv.lock");
         fs::create_directory(dir_.path() / "Mp4817lv.lock");
       },
       "Mp4817lv.lock: Is a directory; without it a second station program could use this folder too"},
      {"MPINFO.bin cut to 3 bytes", "Firmware/MPINFO.bin",
       [&] { fs::resize_file(dir_.path() / "Firmware/MPINFO.bin", 3); },
       "MPINFO.bin is too short: it holds 3 bytes, its record has 4096"},
      {"I2CTable.bin cut to 3 bytes", "Tables/I2CTable.bin",
       [&] { fs::resize_file(dir_.path() / "Tables/I2CTable.bin", 3); },
       "I2CTable.bin is too short: it holds 3 bytes, its record has 512"},
      {"ESC in ModelName", "Config/Line3.ini", [&] { configKey("ModelName", "QN4817LV\x1B[2J"); },
       "The key [TESTPROCEDURE] ModelName holds a character that cannot be printed (code 0x1B at position 9)"},
      {"0x01 in FWRevision", "Config/Line3.ini", [&] { configKey("FWRevision", "\x01" "1.0"); },
       "The key [TESTPROCEDURE] FWRevision holds a character that cannot be printed (code 0x01 at position 1)"},
      {"a blank inside SERIALBEGIN", "Config/Line3.ini", [&] { configKey("SERIALBEGIN", "FK 00000000000000099"); },
       "The key [TESTPROCEDURE] SERIALBEGIN FK 00000000000000099 does not fit the serial-number mask FK##################: "
       "position 3 holds ' ' (code 0x20) where the mask counts a digit"},
  };
  WriteStation(kTwoDrives);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_.path() / "machine" / "drives");
    c.spoil();
    const std::string begin = SavedBegin();
    stdout_.clear();
    stderr_.clear();
    Launch({"/s", "Line3.ini"});
    EXPECT_EQ(WaitForExit(), 2) << stdout_ << stderr_;
    EXPECT_TRUE(Contains(stderr_, c.said)) << stderr_;
    EXPECT_FALSE(Contains(stdout_, "ports passed")) << stdout_;
    EXPECT_EQ(SavedBegin(), begin) << "no serial number was taken";
    // Nothing of the kit's images and no serial number reached a drive.
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path() / "machine" / "drives", ec)) {
      if (!e.is_regular_file()) continue;
      const std::string bytes = ReadAll(e.path());
      EXPECT_FALSE(Contains(bytes, "FKIMAGE1")) << e.path();
      EXPECT_FALSE(Contains(bytes, "FK0000000000000000")) << e.path();
    }
    fs::remove_all(dir_.path() / c.file);
    if (std::string(c.file) == "Config/Line3.ini")
      fs::copy_file(dir_.path() / "Config" / "Default.ini", dir_.path() / c.file);
    else if (std::string(c.file) != "Mp4817lv.lock")
      fs::copy_file(fktest::StationDir() / c.file, dir_.path() / c.file);
  }
  // Whole again, the same station runs and passes.
  fs::remove_all(dir_.path() / "machine" / "drives");
  stdout_.clear();
  stderr_.clear();
  Launch({"/s", "Line3.ini"});
  EXPECT_EQ(WaitForExit(), 0) << stdout_ << stderr_;
  EXPECT_TRUE(Contains(stdout_, "2 of 2 ports passed\n")) << stdout_;
}

TEST_F(Unattended, ARecordThatCannotBeWrittenFailsTheRun) {
  plat::IniFile system(dir_.str() + "System.ini");
  ASSERT_TRUE(system.WriteString("FUNCTION", "EnabledPeltLog", "1"));
  struct Case {
    const char* name;
    bool mesFolderBlocked;
    int exitCode;
  };
  const Case cases[] = {{"every record written", false, 0}, {"the MES logs cannot be written", true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteStation(kTwoDrives);
    fs::remove_all(dir_.path() / "machine" / "drives");
    fs::remove_all(dir_.path() / "machine" / "C" / "MES_Log");
    if (c.mesFolderBlocked) std::ofstream(dir_.path() / "machine" / "C" / "MES_Log") << "a file where the folder belongs";
    stdout_.clear();
    stderr_.clear();
    Launch({"/s", "Line3.ini"});
    EXPECT_EQ(WaitForExit(), c.exitCode) << stdout_ << stderr_;
    EXPECT_TRUE(Contains(stdout_, "2 of 2 ports passed\n")) << stdout_;
    EXPECT_EQ(Contains(stdout_, "2 records could not be written"), c.mesFolderBlocked) << stdout_;
    EXPECT_EQ(Contains(stderr_, "[Error] Pelt log file save fail !!"), c.mesFolderBlocked) << stderr_;
    fs::remove_all(dir_.path() / "machine" / "C" / "MES_Log");
  }
}

// The production log is written only into a regular file of its own in "Log File": a FIFO
// there (even one that is read) or a link to a file elsewhere takes no line, and each line
// counts as not written. A link planted at the temporary name of the configuration's save
// leads nothing outside the folder.
TEST_F(Unattended, RecordsGoOnlyIntoRegularFilesInTheStationFolder) {
  const plat::LocalTime t = plat::LocalNow();
  char name[32];
  std::snprintf(name, sizeof name, "%04d%02d%02d_000.txt", t.year, t.month, t.day);
  const fs::path log = dir_.path() / "Log File" / name;
  const fs::path outside = dir_.path() / "outside.txt";
  const fs::path configTemp = dir_.path() / "Config" / "Line3.ini.tmp~";
  struct Case {
    const char* name;
    int plant;  // 0 FIFO at the log, 1 link at the log, 2 link at the configuration's temporary name
    int exitCode;
  };
  const Case cases[] = {{"the production log a FIFO that is read", 0, 1},
                        {"the production log a link to a file elsewhere", 1, 1},
                        {"a link at the configuration's temporary name", 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteStation(kTwoDrives);
    fs::remove_all(dir_.path() / "machine" / "drives");
    fs::remove(log);
    std::ofstream(outside, std::ios::trunc) << "kept\n";
    int reader = -1;
    fs::create_directories(log.parent_path());
    if (c.plant == 0) {
      ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
      reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0);
    } else {
      fs::create_symlink(outside, c.plant == 1 ? log : configTemp);
    }
    const std::string begin = SavedBegin();
    stdout_.clear();
    stderr_.clear();
    Launch({"/s", "Line3.ini"});
    EXPECT_EQ(WaitForExit(), c.exitCode) << stdout_ << stderr_;
    EXPECT_TRUE(Contains(stdout_, "2 of 2 ports passed\n")) << stdout_;
    EXPECT_EQ(Contains(stdout_, "2 records could not be written"), c.exitCode == 1) << stdout_;
    EXPECT_EQ(ReadAll(outside), "kept\n");
    if (reader >= 0) {
      char b[64];
      EXPECT_LE(::read(reader, b, sizeof b), 0) << "log lines went into the pipe";
      ::close(reader);
    }
    // The serial numbers the run took are kept in the configuration itself.
    EXPECT_FALSE(fs::is_symlink(dir_.path() / "Config" / "Line3.ini"));
    EXPECT_NE(SavedBegin(), begin);
    fs::remove(log);
    fs::remove(configTemp);
  }
}

// On the USB-bridge tester a format the run asks for and skips (a label the tool cannot
// take) leaves the drives passed, but the summary shows each port's text with the format's
// note and the run is no success; a label longer than its field is refused at Start, before
// any serial number is taken or any drive written.
TEST_F(Unattended, AFormatSkippedIsReportedAndALabelTooLongIsRefusedAtStart) {
  plat::IniFile system(dir_.str() + "System.ini");
  ASSERT_TRUE(system.WriteString("OPTION", "FormatEnable", "1"));
  plat::IniFile config(dir_.str() + "Config/Line3.ini");
  ASSERT_TRUE(config.WriteString("TESTPROCEDURE", "FormatSet", "1"));
  ASSERT_TRUE(config.WriteString("TESTPROCEDURE", "FormatFS", "2"));
  WriteStation("[Machine]\nFixture=UsbBridge\nSlots=2\nPopulated=0-1\nDriver=Miniport\nSystemLetter=C\n\n"
               "[Defaults]\nModel=QN4817LV NVMe SSD 512GB\nFirmware=SIM10000\nCapacity=512GB\n");

  ASSERT_TRUE(config.WriteString("TESTPROCEDURE", "FormatLabel", "ABCDEFGHI"));
  const std::string begin = SavedBegin();
  Launch({"/s", "Line3.ini"});
  EXPECT_EQ(WaitForExit(), 2) << stdout_ << stderr_;
  EXPECT_TRUE(Contains(stderr_, "[Error] Disk Label: ABCDEFGHI has 9 characters; the label may hold up to 8\n"))
      << stderr_;
  EXPECT_FALSE(Contains(stdout_, "ports passed")) << stdout_;
  EXPECT_EQ(SavedBegin(), begin) << "no serial number was taken";
  EXPECT_FALSE(fs::exists(dir_.path() / "Port0_format.txt"));

  ASSERT_TRUE(config.WriteString("TESTPROCEDURE", "FormatLabel", "A&B"));
  stdout_.clear();
  stderr_.clear();
  Launch({"/s", "Line3.ini"});
  EXPECT_EQ(WaitForExit(), 1) << stdout_ << stderr_;
  const std::string note = "skipped: the disk label may hold up to 8 letters, digits, '_' and '-'\n";
  for (const char* port : {"Port  0  PASS              SN FK000000000000000001  Pass",
                           "Port  1  PASS              SN FK000000000000000002  Pass"}) {
    const size_t at = stdout_.find(port);
    ASSERT_NE(at, std::string::npos) << stdout_;
    const std::string line = stdout_.substr(at, stdout_.find('\n', at) + 1 - at);
    EXPECT_TRUE(Contains(line, " Format Disk") && Contains(line, note)) << line;
  }
  EXPECT_TRUE(Contains(stdout_, "2 of 2 ports passed; 2 formats skipped or failed\n")) << stdout_;
}

TEST(RunSummaryText, NamesEveryPortThatWasChosenOrHasAnEmptySlot) {
  RunSummary s;
  s.ports[0] = {PortSummary::kPassed, 0, 0, 0, 0, "FK01", ""};
  s.ports[2] = {PortSummary::kNotRun, 0, 0, 0, 0, "", "No Card: Please Check the Device Connection!"};
  s.ports[3] = {PortSummary::kEmptySlot, 0, 0, 0, 0, "", "no drive in the slot"};
  s.ports[11] = {PortSummary::kFailed, 0xF0, 0x21, 0x05, 0x3A, "FK02", "TimeOut Fail(F0) (TimeOut:Device No Response)"};
  s.runMs = 1500;
  s.lastStartMs = 20;
  s.logs = {{"Production log", "/x/Log File/20260101_000.txt"}};
  EXPECT_EQ(FormatRunSummary(s),
            "Port  0  PASS              SN FK01\n"
            "Port  2  NOT RUN  No Card: Please Check the Device Connection!\n"
            "Port  3  EMPTY    no drive in the slot\n"
            "Port 11  FAIL  F021(053A)  SN FK02  TimeOut Fail(F0) (TimeOut:Device No Response)\n"
            "1 of 2 ports passed; 1 chosen port did not run\n"
            "Run time: 1500 ms (the last port started 20 ms after the first)\n"
            "Production log: /x/Log File/20260101_000.txt\n");
  EXPECT_EQ(RunSummaryExitCode(s), 1);

  struct Case {
    const char* name;
    std::vector<PortSummary::Outcome> outcomes;
    int exitCode;
  };
  const Case cases[] = {
      {"every port passed", {PortSummary::kPassed, PortSummary::kPassed, PortSummary::kEmptySlot}, 0},
      {"a chosen port did not run", {PortSummary::kPassed, PortSummary::kNotRun}, 1},
      {"a port failed", {PortSummary::kFailed, PortSummary::kPassed}, 1},
      {"nothing ran", {PortSummary::kEmptySlot}, 1},
      {"a drive present was not chosen", {PortSummary::kPassed, PortSummary::kNotChosen}, 1},
      {"a drive present did not answer", {PortSummary::kPassed, PortSummary::kNoAnswer, PortSummary::kEmptySlot}, 1},
  };
  for (const Case& c : cases) {
    RunSummary r;
    for (size_t i = 0; i < c.outcomes.size(); ++i) r.ports[i].outcome = c.outcomes[i];
    EXPECT_EQ(RunSummaryExitCode(r), c.exitCode) << c.name;
  }
  // Every drive passed, but a record could not be written.
  RunSummary lost;
  lost.ports[0] = {PortSummary::kPassed, 0, 0, 0, 0, "FK01", ""};
  lost.ports[1] = {PortSummary::kNotChosen, 0, 0, 0, 0, "", "the drive in the slot was not chosen"};
  lost.lostRecords = 2;
  EXPECT_EQ(FormatRunSummary(lost),
            "Port  0  PASS              SN FK01\n"
            "Port  1  NOT RUN  the drive in the slot was not chosen\n"
            "1 of 1 ports passed; 1 drive present not chosen\n"
            "2 records could not be written (see the messages above and the debug log)\n");
  lost.ports[1] = {};
  EXPECT_EQ(RunSummaryExitCode(lost), 1);
  // Every drive passed, one without the format the run asked for.
  RunSummary unformatted;
  unformatted.ports[0] = {PortSummary::kPassed, 0, 0, 0, 0, "FK01", ""};
  unformatted.ports[1] = {PortSummary::kPassed, 0, 0, 0, 0, "FK02", "Pass! Format Disk2 fail", true};
  EXPECT_EQ(FormatRunSummary(unformatted),
            "Port  0  PASS              SN FK01\n"
            "Port  1  PASS              SN FK02  Pass! Format Disk2 fail\n"
            "2 of 2 ports passed; 1 format skipped or failed\n");
  EXPECT_EQ(RunSummaryExitCode(unformatted), 1);
  EXPECT_EQ(ConsoleLine("  Pretest Fail(30)/(08/05.05)Flash Connect Fail\r\nCH0 CE1\r\n"),
            "Pretest Fail(30)/(08/05.05)Flash Connect Fail CH0 CE1");
}

// Nobody sees the windows of such a run: each is written to standard error and the debug
// log and answered as its preselected button would be, the most cautious one offered.
TEST(UnwatchedWindows, AreWrittenOutAndAnsweredByTheirDefault) {
  TScopedModalAnswerer scope(AnswerUnwatchedWindow);
  plat::ClearRecentDebugLines();
  ::testing::internal::CaptureStderr();
  const int32_t question = AskMsgBox(nullptr, "Question", 0x24, "Write the drives?\r\nAll data is lost");
  const int32_t okCancel = AskMsgBox(nullptr, "Question", 0x21, "Go on?");
  ShowErrorBox("Error!There is no x.ini file in ./Config\r\n");
  TForm form(nullptr);
  form.SetCaption("Change Device");
  const TModalResult closed = form.ShowModal();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(question, kMsgResultNo);
  EXPECT_EQ(okCancel, kMsgResultCancel);
  EXPECT_EQ(closed, mrCancel);
  EXPECT_EQ(err,
            "[Question] Write the drives? All data is lost (answered NO)\n"
            "[Question] Go on? (answered CANCEL)\n"
            "[Error] Error!There is no x.ini file in ./Config\n"
            "[Change Device] (TForm, answered CANCEL)\n");
  const std::vector<std::string> logged = plat::RecentDebugLines();
  const std::vector<std::string> expected = {"[Question] Write the drives?\r\nAll data is lost", "[Question] Go on?",
                                             "[Error] Error!There is no x.ini file in ./Config",
                                             "[Change Device] (TForm, answered CANCEL)"};
  EXPECT_EQ(logged, expected);
}

}  // namespace
