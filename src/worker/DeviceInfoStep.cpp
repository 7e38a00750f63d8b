// The final device-information step: the port panel's device label, disk button and
// run-mode label, refreshed from the drive on the UI thread while the worker waits.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "device/QN4812.h"
#include "foundation/ByteUtils.h"
#include "platform/ui/Threads.h"
#include "worker/FailureCode.h"
#include "worker/FlowInternal.h"
#include "worker/ProductionFlow.h"

using namespace flow;

namespace {

std::array<std::atomic<DeviceLabelSink*>, kPortCount> labelSinks{};

std::string Field(const uint8_t* data, size_t length) {
  return std::string(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), length));
}

}  // namespace

void SetDeviceLabelSink(uint32_t port, DeviceLabelSink* sink) {
  if (port < labelSinks.size()) labelSinks[port].store(sink);
}

DeviceLabelSink* GetDeviceLabelSink(uint32_t port) { return port < labelSinks.size() ? labelSinks[port].load() : nullptr; }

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

void UpdateDeviceInfo(InitZyrDiskThread& w) {
  if (!w.PortRec) return;
  w.PortRec->StepCode = step::kUpdateDeviceInfo;
  TThread::Synchronize([&w] { SyncDeviceInfo(w); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

void SyncDeviceInfo(InitZyrDiskThread& w) {
  if (!w.PortRec) return;
  PortRecord& r = *w.PortRec;
  DeviceLabelSink* sink = GetDeviceLabelSink(r.PortIndex);
  if (sink) sink->SetInfoText("");

  char version[512] = {};
  const bool fromDrive = Call(QualboxProc.ZYRGetQualboxDllVersion, version, uint8_t{1}) == 1;
  std::string fw, model, serial;
  if (fromDrive) {
    std::vector<uint8_t> id(4096);
    if (!Ok(Call(QualboxProc.ZyrNVMeIdentifyDevice, Drive(r), id.data(), 8u, 0u, 1u, Status(r)))) {
      FailWith(w, 36, 28);
      return;
    }
    model = Field(id.data() + 24, 40);
    serial = Field(id.data() + 4, 20);
    fw = Field(id.data() + 64, 8);
  } else {
    fw = Field(reinterpret_cast<const uint8_t*>(r.FwRevision), sizeof r.FwRevision);
    model = Field(reinterpret_cast<const uint8_t*>(r.ModelName), sizeof r.ModelName);
    serial = Field(reinterpret_cast<const uint8_t*>(r.SerialNumber), sizeof r.SerialNumber);
  }
  const int shown = ShownPortNumber(r);
  if (sink) sink->SetInfoText(DeviceInfoText(shown, fw.c_str(), model.c_str(), serial.c_str()));

  uint8_t info[1024] = {};
  if (!Ok(Call(QualboxProc.ZyrPtestReadDriveInfo, Drive(r), info, 2u, Status(r)))) {
    FailWith(w, 37, libop::kReadDriveInfo);
    return;
  }
  r.Report.OriginalBad = Le16(info + 60);
  r.Report.PretestBad = Le16(info + 62);

  uint64_t ncap = 0;
  if (r.Device) {
    std::vector<uint8_t> ns(4096);
    if (r.Device->Identify(ns.data(), 1, false)) std::memcpy(&ncap, ns.data() + 8, sizeof ncap);
  }
  if (sink) sink->SetDiskCaption(DiskCaptionText(model.c_str(), shown, ncap));

  uint8_t mode = 0;
  if (!Ok(Call(QualboxProc.ZyrPtestCheckRunMode, Drive(r), &mode, Status(r)))) {
    FailWith(w, 2, libop::kCheckRunMode);
    return;
  }
  TColor colour;
  std::string text;
  RunModeLabel(mode, IsRdtFirmware(info), &colour, &text);
  if (sink) sink->SetModeText(colour, text);
}
