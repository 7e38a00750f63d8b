// The serial-number changer: a finished drive running its ISP firmware gets the serial
// number and model of its Setting.set row, in a sealed change command for the firmware
// parameter page and in its MP-info block, rewritten page by page under the MPISP firmware.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device/IdentifyLayout.h"
#include "device/QN4812.h"
#include "device/VendorCommands.h"
#include "foundation/Sha256.h"
#include "foundation/TextUtils.h"
#include "worker/ControllerFlows.h"
#include "worker/FailureCode.h"
#include "worker/FlashAddressing.h"
#include "worker/FlowInternal.h"
#include "worker/PortPanel.h"
#include "worker/ProductionFlow.h"
#include "worker/RunInputs.h"

using namespace flow;
using namespace cflow;

namespace {

constexpr size_t kCommandSize = 1024;
constexpr size_t kCommandFlags = 0, kCommandSerial = 24, kCommandModel = 44, kCommandDigest = 992;
constexpr uint8_t kFlagSerial = 2, kFlagModel = 4;
// At most this many KB in the block's information-block size field: the drive takes the
// change command.
constexpr uint64_t kChangeCommandLimit = 640;

// A text into a fixed field, zero behind it.
void PutField(uint8_t* field, size_t width, const std::string& text) {
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), std::min(width, text.size()));
}

std::string RowText(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

}  // namespace

void BuildSnChangeCommand(const char* serial, const char* model, uint8_t out[1024]) {
  std::memset(out, 0, kCommandSize);
  const std::string sn = serial ? RowText(serial, 20) : std::string();
  const std::string mn = model ? RowText(model, 40) : std::string();
  out[kCommandFlags] = kFlagSerial | (mn.empty() ? 0 : kFlagModel);
  PutField(out + kCommandSerial, 20, sn);
  if (!mn.empty()) PutField(out + kCommandModel, 40, mn);
  uint8_t digest[32];
  Sha256OfBuffer(out, kCommandSize, digest);
  std::memcpy(out + kCommandDigest, digest, sizeof digest);
}

namespace {

struct SnChange {
  InitZyrDiskThread& w;
  PortRecord& r;
  std::string serial, model;
  bool ok = true;

  void Report(const char* text, int percent, int pauseMs = 100) { w.ReportProgress(percent, text, pauseMs, kProgressBlue); }
  void Fail(const char* text) {
    ok = false;
    w.StatusText = text;
  }
  bool Default() const { return serial.rfind("DEFAULT", 0) == 0; }
};

// The MP-info block written page by page, addressed by the parameter table the MPISP
// firmware gives now: the drive information read in ISP mode may carry none.
bool RewriteMpInfo(SnChange& s, const uint8_t* block) {
  std::vector<uint8_t> table(paramtable::kTableReadLength, 0);
  if (s.r.Device->ReadDriveInfo(table.data(), uint32_t(table.size())) != 0) return false;
  return WriteMpInfoPages(s.w, s.r.Device, table.data(), block);
}

void ShowIdentity(SnChange& s) {
  std::vector<uint8_t> id(id_ctrl::kSize, 0);
  if (s.r.Device->Identify(id.data(), 0, true) != 1) return;
  char text[200];
  std::snprintf(text, sizeof text, "[Port%d]FW Rev:%.8s\rMN:%.40s\rSN:%.20s", ShownPortNumber(s.r),
                reinterpret_cast<const char*>(id.data() + id_ctrl::kFirmwareRevision),
                reinterpret_cast<const char*>(id.data() + id_ctrl::kModelNumber),
                reinterpret_cast<const char*>(id.data() + id_ctrl::kSerialNumber));
  const std::string caption = text;
  PortRecord& r = s.r;
  TThread::Synchronize([&r, &caption] {
    if (r.Labels) r.Labels->SetInfoText(caption);
  });
}

void Steps(SnChange& s) {
  PortRecord& r = s.r;
  QN4817LV& dev = *r.Device;
  r.StepCode = step::kIspMode;
  s.Report("Read Drive Info", 5);
  std::vector<uint8_t> info(2048, 0);
  if (dev.ReadDriveInfo(info.data(), uint32_t(info.size())) != 0) s.Fail("Read DriveInfo fail!");
  s.Report("Check Run mode", 10);
  if (ReadRunMode(s.w) != kRunModeIsp) return s.Fail("SN Changer have to device start from ISP mode!");

  r.StepCode = step::kWriteMpInfo;
  s.Report("Read MPInfo", 15);
  std::vector<uint8_t> block(kMpInfoBlockSize, 0);
  if (dev.ReadMpInfo(block.data(), uint32_t(block.size())) != 0) return s.Fail("Read MPInfo fail");
  DumpMpInfo(s.w, "_MPInfo_Org.bin", block.data(), block.size(), true);
  const uint64_t size = DecTextToUInt64(reinterpret_cast<const char*>(block.data() + mpinfo::kCore0LengthKb.offset),
                                        int(mpinfo::kCore0LengthKb.length));
  if (size <= kChangeCommandLimit && !s.Default()) {
    uint8_t command[kCommandSize];
    BuildSnChangeCommand(s.serial.c_str(), s.model.c_str(), command);
    PutField(block.data() + mpinfo::kCidSerialNumber.offset, mpinfo::kCidSerialNumber.length, s.serial);
    if (!s.model.empty()) PutField(block.data() + mpinfo::kCidModelName.offset, mpinfo::kCidModelName.length, s.model);
    if (dev.SendLightSwitchChange(command, kCommandSize) != 0) return s.Fail("LS Change Command Fail!");
  }
  if (!s.ok) return;

  r.StepCode = step::kForceRom;
  s.Report("Force ROM", 20);
  dev.ResetCpu(1);
  Wait(s.w, 500);
  if (ReadRunMode(s.w) != kRunModeRom) return s.Fail("Reset to ROM mode fail!");

  r.StepCode = step::kInitMemory;
  s.Report("Memory Initial", 25);
  if (s.w.AllocWorkBuffers() != 1) return s.Fail("Memory Initial fail");

  r.StepCode = step::kDownloadMpisp;
  s.Report("Download MPISP", 30);
  if (!DownloadMpispPackets(s.w, r.Mpisp.data(), r.MpispSize)) s.Fail("Download MPISP fail");
  if (ReadRunMode(s.w) != kRunModeMpisp) s.Fail("Set MPISP mode fail");
  if (!s.ok) return;

  r.StepCode = step::kWriteMpInfo;
  s.Report("Update MPinfo", 50);
  if (s.Default()) {
    s.w.StatusText = "sn is default, no change anything";
  } else {
    PutField(block.data() + mpinfo::kSerialNumber.offset, mpinfo::kSerialNumber.length, s.serial);
    if (!s.model.empty()) PutField(block.data() + mpinfo::kModelName.offset, mpinfo::kModelName.length, s.model);
    s.Report("Write MPinfo", 60);
    if (!RewriteMpInfo(s, block.data())) {
      Wait(s.w, 100);
      if (!RewriteMpInfo(s, block.data())) return s.Fail("!!write mpinfo fail!!");
    }
  }

  r.StepCode = step::kResetCpu;
  s.Report("Reset drive", 90, 50);
  dev.ResetCpu(0);
  Wait(s.w, 3000);
  r.StepCode = step::kIspMode;
  if (ReadRunMode(s.w) != kRunModeIsp) return s.Fail("Back to ISP mode fail!");

  r.StepCode = step::kUpdateDeviceInfo;
  ShowIdentity(s);
}

}  // namespace

uint8_t SnChangeFlow(InitZyrDiskThread& w) {
  if (!w.PortRec) return 0;
  PortRecord& r = *w.PortRec;
  w.ClearFailCodes();
  w.StatusText.clear();
  SnIndicatorEntry row{};
  if (r.PortIndex < w.Run().snIndicator.size()) row = w.Run().snIndicator[r.PortIndex];
  SnChange s{w, r, RowText(row.serial, 20), RowText(row.model, 40)};
  // The port's files carry the new number.
  std::memset(r.SerialNumber, 0, sizeof r.SerialNumber);
  std::memcpy(r.SerialNumber, s.serial.data(), s.serial.size());

  if (!r.Device) s.Fail("Target disk miss!");
  // A row without a serial number would leave the drive without one.
  else if (s.serial.empty()) s.Fail("No serial number for the port in Setting.set!");
  else Steps(s);

  std::string text = w.StatusText;
  if (s.ok && text.empty()) {
    char done[120];
    std::snprintf(done, sizeof done, "SN=%.20s,ModelName=%.40s, set accomplished", s.serial.c_str(), s.model.c_str());
    text = done;
  }
  w.ReportProgress(100, text, 2000, s.ok ? kProgressGreen : kProgressRed);
  w.FreeWorkBuffers();
  SetOutcome(w, s.ok, text);
  return s.ok ? 1 : 0;
}
