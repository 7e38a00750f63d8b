// The final device-information step: the port panel's device label, disk button and
// run-mode label, refreshed from the drive; the labels and the record change on the UI
// thread while the worker waits.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "device/QN4812.h"
#include "foundation/ByteUtils.h"
#include "platform/os/PauseLedger.h"
#include "platform/ui/Threads.h"
#include "worker/FailureCode.h"
#include "worker/FlowInternal.h"
#include "worker/PortPanel.h"
#include "worker/ProductionFlow.h"

using namespace flow;

namespace {

// Identify Controller: serial number, model and firmware revision; Identify Namespace: the
// 64-bit namespace capacity in sectors.
constexpr size_t kIdSerialNumber = 4, kIdSerialLength = 20;
constexpr size_t kIdModelNumber = 24, kIdModelLength = 40;
constexpr size_t kIdFirmwareRevision = 64, kIdFirmwareLength = 8;
constexpr size_t kIdNsCapacity = 8;

std::string Field(const uint8_t* data, size_t length) {
  return std::string(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), length));
}

}  // namespace

int ShownPortNumber(const PortRecord& rec) {
  return rec.PortsPerTester == 12 ? static_cast<int>(rec.PortIndex) + 1 : static_cast<int>(rec.PortIndex);
}

std::string DeviceInfoText(int shownPort, const char* fwRevision, const char* model, const char* serial) {
  char text[256];
  std::snprintf(text, sizeof text, "[Port%d]FW Rev:%.8s\rMN:%s\rSN:%s", shownPort, fwRevision, model, serial);
  return text;
}

std::string DiskCaptionText(const char* model, int shownPort, uint64_t ncap) {
  const uint64_t gigabytes = ncap * 512 / 1000 / 1000 / 1000;
  char text[128];
  std::snprintf(text, sizeof text, "%.10s\n\rDisk%d:%dGB\n\r ", model, shownPort, static_cast<int>(gigabytes));
  return text;
}

void RunModeLabel(uint8_t mode, bool rdtFirmware, TColor* colour, std::string* text) {
  switch (mode) {
    case 0: *colour = clGray; *text = "ROM"; return;
    case 1: *colour = clGray; *text = "MPISP"; return;
    case 2:
      if (rdtFirmware) {
        *colour = clBlue;
        *text = "RDT";
      } else {
        *colour = clBlack;
        *text = "ISP";
      }
      return;
    default: *colour = clBtnFace; *text = "Unknown"; return;
  }
}

namespace {

// What the update reads from the drive, in the order it reads it; a failed call ends the reading.
struct DeviceInfoReading {
  enum Stop { Complete, IdentifyFailed, DriveInfoFailed, RunModeFailed };
  Stop stop = Complete;
  std::string fw, model, serial;
  uint8_t info[1024] = {};
  uint64_t ncap = 0;
  uint8_t mode = 0;
};

// Any thread: only the library and the device are asked, nothing of the record is written
// but the status table the library fills.
DeviceInfoReading ReadDeviceInfo(PortRecord& r) {
  DeviceInfoReading d;
  char version[512] = {};
  const bool fromDrive = Call(QualboxProc.ZYRGetQualboxDllVersion, version, uint8_t{1}) == 1;
  if (fromDrive) {
    std::vector<uint8_t> id(4096);
    if (!Ok(Call(QualboxProc.ZyrNVMeIdentifyDevice, Drive(r), id.data(), 8u, 0u, 1u, Status(r)))) {
      d.stop = DeviceInfoReading::IdentifyFailed;
      return d;
    }
    d.model = Field(id.data() + kIdModelNumber, kIdModelLength);
    d.serial = Field(id.data() + kIdSerialNumber, kIdSerialLength);
    d.fw = Field(id.data() + kIdFirmwareRevision, kIdFirmwareLength);
  } else {
    d.fw = Field(reinterpret_cast<const uint8_t*>(r.FwRevision), sizeof r.FwRevision);
    d.model = Field(reinterpret_cast<const uint8_t*>(r.ModelName), sizeof r.ModelName);
    d.serial = Field(reinterpret_cast<const uint8_t*>(r.SerialNumber), sizeof r.SerialNumber);
  }
  if (!Ok(Call(QualboxProc.ZyrPtestReadDriveInfo, Drive(r), d.info, 2u, Status(r)))) {
    d.stop = DeviceInfoReading::DriveInfoFailed;
    return d;
  }
  if (r.Device) {
    std::vector<uint8_t> ns(4096);
    if (r.Device->Identify(ns.data(), 1, false))
      std::memcpy(&d.ncap, ns.data() + kIdNsCapacity, sizeof d.ncap);
  }
  if (!Ok(Call(QualboxProc.ZyrPtestCheckRunMode, Drive(r), &d.mode, Status(r))))
    d.stop = DeviceInfoReading::RunModeFailed;
  return d;
}

// UI thread: the labels and the record take the reading, as far as it got.
void ShowDeviceInfo(InitZyrDiskThread& w, const DeviceInfoReading& d) {
  PortRecord& r = *w.PortRec;
  DeviceLabelSink* sink = r.Labels;
  if (sink) sink->SetInfoText("");
  if (d.stop == DeviceInfoReading::IdentifyFailed) {
    FailWith(w, failclass::kIdentify, libop::kIdentify);
    return;
  }
  const int shown = ShownPortNumber(r);
  if (sink) sink->SetInfoText(DeviceInfoText(shown, d.fw.c_str(), d.model.c_str(), d.serial.c_str()));
  if (d.stop == DeviceInfoReading::DriveInfoFailed) {
    FailWith(w, failclass::kReadDriveInfo, libop::kReadDriveInfo);
    return;
  }
  r.Report.OriginalBad = Le16(d.info + driveinfo::kOriginalBad);
  r.Report.PretestBad = Le16(d.info + driveinfo::kPretestBad);
  if (sink) sink->SetDiskCaption(DiskCaptionText(d.model.c_str(), shown, d.ncap));
  if (d.stop == DeviceInfoReading::RunModeFailed) {
    FailWith(w, failclass::kCheckRunMode, libop::kCheckRunMode);
    return;
  }
  TColor colour;
  std::string text;
  RunModeLabel(d.mode, IsRdtFirmware(d.info), &colour, &text);
  if (sink) sink->SetModeText(colour, text);
}

}  // namespace

void UpdateDeviceInfo(InitZyrDiskThread& w) {
  if (!w.PortRec) return;
  w.PortRec->StepCode = step::kUpdateDeviceInfo;
  RefreshDeviceLabels(w);
}

void RefreshDeviceLabels(InitZyrDiskThread& w) {
  if (!w.PortRec) return;
  // The drive is read here, not in the synchronised call: the UI thread serves every port,
  // and a drive's answer there would hold up the other ports' calls for as long.
  const DeviceInfoReading reading = ReadDeviceInfo(*w.PortRec);
  TThread::Synchronize([&w, &reading] { ShowDeviceInfo(w, reading); });
  plat::NotePause(100);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}
