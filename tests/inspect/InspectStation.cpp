#include "InspectStation.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "app/StationFixture.h"
#include "device/QN4812.h"
#include "fixture/PortMap.h"
#include "foundation/MsgBox.h"
#include "platform/os/IniFile.h"
#include "platform/os/Paths.h"
#include "platform/storage/Storage.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/SystemMessageBox.h"
#include "settings/ParameterPage.h"

namespace fs = std::filesystem;

namespace inspecttest {

fs::path ProducedStation::produced_;
std::string ProducedStation::setUpError_;

namespace {

const char kMachine[] =
    "[Machine]\nFixture=PCIe\nSlots=12\nPopulated=0-3\nDriver=Miniport\nSystemLetter=C\n\n"
    "[Defaults]\nModel=QN4817LV NVMe SSD 512GB\nFirmware=SIM10000\nCapacity=512GB\n\n";
// After the runs: port 1's drive information narrows its masks to two channels and one CE
// (the pretest would refuse a drive whose masks leave out flash it finds).
const char kTwoChannels[] = "[Slot1]\nVendor.ChannelMask=3\nVendor.CeMask=1\n";

std::string Messages() {
  std::string all;
  for (const MsgBoxRecord& m : RecentMessages()) all += "[" + m.title + "] " + m.text + "\n";
  return all;
}

TMainForm* OpenWindow() {
  auto* f = new TMainForm(nullptr);
  if (f->OnCreate) f->OnCreate(f);
  f->Show();
  Application->ProcessMessages();
  return f;
}

void Close(TMainForm*& f) {
  if (!f) return;
  TCloseAction action = caHide;
  if (f->OnClose) f->OnClose(f, action);
  delete f;
  f = nullptr;
}

// One run on the given ports, then Stop powers the fixture on and finds the drives again.
std::string Produce(TMainForm* f, uint32_t ports) {
  SelectedPortMask = ports;
  f->BTN_MultiDeviceStart2Click(f->BTN_MultiDeviceStart2);
  if (!f->RunInProgress()) return "the run did not start:\n" + Messages();
  if (!ProducedStation::RunUntilFinished(f)) return "the run did not finish:\n" + Messages();
  if ((f->LastPassPortMask & ports) != ports) {
    std::string why = "a port failed:\n";
    for (int i = 0; i < 4; ++i) why += f->Ports[size_t(i)].LB_DeviceStatus->Caption() + "\n";
    return why + Messages();
  }
  f->BTN_StopClick(f->BTN_Stop);
  return "";
}

}  // namespace

bool ProducedStation::RunUntilFinished(TMainForm* f, int seconds) { return apptest::RunUntilFinished(*f, seconds); }

namespace {

// Writes `text` to `dir`/rel, creating folders.
void WriteText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::string Stamp(const fs::path& p) {
  std::error_code e;
  return std::to_string(fs::last_write_time(p, e).time_since_epoch().count());
}

// The two production runs into `dir`; "" or what went wrong.
std::string BuildProducedStation(const fs::path& dir) {
  plat::ReleaseStorageBackend();
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string root = dir.string() + "/";
  fktest::CopyFreshStation(dir);
  WriteText(dir / "machine" / "Station.ini", kMachine);
  plat::SetProgramFolder(root);
  plat::SetMachineRoot(root + "machine/");
  {
    plat::IniFile ini(root + "System.ini");
    ini.WriteString("OPTION", "ShowSupportPSID", "1");
  }
  TScopedModalAnswerer ok([](const TModalRequest&) { return std::optional<TModalResult>(mrOk); });
  ClearRecentMessages();
  std::string error;
  // Two runs of their own windows: the configuration with Do RDT for the second.
  for (const char* rdt : {"0", "1"}) {
    {
      plat::IniFile config(root + "Config/Default.ini");
      config.WriteString("TESTPROCEDURE", "ProgramRDT", rdt);
    }
    TMainForm* f = OpenWindow();
    f->Page()->EDT_PsidSet->SetText(kPsid);
    if (error.empty()) error = Produce(f, *rdt == '0' ? 0x3 : 0x4);
    Close(f);
    plat::ReleaseStorageBackend();
  }
  plat::IniFile config(root + "Config/Default.ini");
  config.WriteString("TESTPROCEDURE", "ProgramRDT", "0");
  WriteText(dir / "machine" / "Station.ini", std::string(kMachine) + kTwoChannels);
  return error;
}

// The produced station's lock file, locked in `mode` (LOCK_SH, LOCK_EX). Another test
// program removes the scratch area when it finds it empty, and the cleanup at the end of a
// ctest run removes the lock file: a lock taken on a file no longer in the folder is taken
// again on the one that is.
int LockProduced(const fs::path& scratch, int mode) {
  const fs::path path = scratch / "inspect-produced.lock";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::error_code ec;
    fs::create_directories(scratch, ec);
    const int fd = ::open(path.c_str(), O_CREAT | O_RDWR, 0644);
    if (fd < 0) continue;
    ::flock(fd, mode);
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev)
      return fd;
    ::close(fd);
  }
  return -1;
}

void Unlock(int fd) {
  if (fd < 0) return;
  ::flock(fd, LOCK_UN);
  ::close(fd);
}

}  // namespace

void ProducedStation::SetUpTestSuite() {
  // One produced station per build of this program and of the machine, kept for the other
  // test processes of this build.
  produced_ = fktest::BuildDir() / "scratch" /
              ("inspect-produced-" + Stamp("/proc/self/exe") + "-" + Stamp(fktest::StationDir() / "libfabsim.so"));
  setUpError_.clear();
}

void ProducedStation::TearDownTestSuite() {}

void ProducedStation::SetUp() {
  plat::ReleaseStorageBackend();
  // Copied under the shared lock. Built under the exclusive one when missing: by the first
  // test process of this build, or again after the cleanup at the end of another ctest run.
  const fs::path scratch = produced_.parent_path();
  int lock = LockProduced(scratch, LOCK_SH);
  if (!fs::exists(produced_ / "ready")) {
    Unlock(lock);
    lock = LockProduced(scratch, LOCK_EX);
    if (!fs::exists(produced_ / "ready")) {
      for (const auto& e : fs::directory_iterator(scratch))
        if (e.path().filename().string().rfind("inspect-produced-", 0) == 0 && e.path() != produced_)
          fs::remove_all(e.path());
      setUpError_ = BuildProducedStation(produced_);
      if (setUpError_.empty()) WriteText(produced_ / "ready", "1");
    }
  }
  if (setUpError_.empty())
    fs::copy(produced_, dir_.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  Unlock(lock);
  ASSERT_TRUE(setUpError_.empty()) << setUpError_;
  plat::ReleaseStorageBackend();
  plat::SetProgramFolder(dir_.str());
  plat::SetMachineRoot(dir_.str() + "machine/");
  ClearRecentMessages();
  answer_.emplace([this](const TModalRequest& r) -> std::optional<TModalResult> {
    if (auto* d = dynamic_cast<TOpenDialog*>(r.dialog)) {
      ++saveDialogs_;
      proposedName_ = d->FileName();
      proposedExt_ = d->DefaultExt();
      if (savePath_.empty()) return mrCancel;
      d->SetFileName(savePath_);
      return mrOk;
    }
    if (r.className == kMessageBoxClass) standardBoxes_.emplace_back(r.caption, r.text);
    auto it = answers_.find(r.className);
    if (it != answers_.end()) return it->second(r);
    return mrOk;
  });
}

void ProducedStation::TearDown() {
  CloseWindow();
  answer_.reset();
  plat::ReleaseStorageBackend();
}

TMainForm* ProducedStation::StartWindow() {
  form_ = OpenWindow();
  return form_;
}

void ProducedStation::CloseWindow() { Close(form_); }

void ProducedStation::ChoosePort(int port) {
  TComboBox* c = Page().ComboBox_DiskIndex;
  const std::string want = "Port " + std::to_string(form_->ShownPortNumber(port));
  for (int i = 0; i < c->Items()->Count(); ++i)
    if (c->Items()->Get(i) == want) {
      c->SetItemIndex(i);
      return;
    }
  ADD_FAILURE() << "no entry " << want;
}

bool ProducedStation::Said(const std::string& text, const std::string& title) const {
  for (const MsgBoxRecord& m : RecentMessages())
    if (m.text == text && (title.empty() || m.title == title)) return true;
  for (const auto& [boxTitle, boxText] : standardBoxes_)
    if (boxText == text && (title.empty() || boxTitle == title)) return true;
  return false;
}

size_t ProducedStation::BoxCount() const { return RecentMessages().size() + standardBoxes_.size(); }

void ProducedStation::ClearBoxes() {
  ClearRecentMessages();
  standardBoxes_.clear();
}

IdTableRows ProducedStation::ListRows() const {
  IdTableRows rows;
  TListItems* items = Page().ListView_IDTable->Items();
  for (int i = 0; i < items->Count(); ++i) rows.push_back({items->Item(i)->Caption(), items->Item(i)->SubItems()->Get(0)});
  return rows;
}

std::string ProducedStation::Serial(int port) const {
  QN4817LV* dev = PortSlotTable[port].device;
  std::vector<uint8_t> id(4096);
  if (!dev || dev->Identify(id.data(), 0, true) != 1) return "";
  return std::string(reinterpret_cast<char*>(id.data()) + 4, 20);
}

}  // namespace inspecttest
