// The firmware update of a finished drive through the standard commands: 32 bytes of
// controller RAM patched, "MicroCodePatch.bin" sent with Firmware Image Download in 16 KB
// pieces and activated with Firmware Commit.
#include <cstring>
#include <string>
#include <vector>

#include "config/SystemIni.h"
#include "device/QN4812.h"
#include "firmware/FirmwareImageSet.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Paths.h"
#include "worker/ControllerFlows.h"
#include "worker/FailureCode.h"
#include "worker/FlowInternal.h"

using namespace flow;
using namespace cflow;

namespace {

constexpr uint32_t kPiece = 0x4000;
constexpr uint32_t kPatchAddress = 0x20000;
constexpr size_t kPatchFrom = 0x58, kPatchTo = 0x77;
constexpr uint32_t kCommitAction = 3, kCommitSlot = 1;

// The image length: both cores, each present, within the image buffer; 0 otherwise.
uint32_t ImageLength() {
  const int32_t core0 = FwImageSizes[kFwCore0], core1 = FwImageSizes[kFwCore1];
  if (core0 < 0 || core1 < 0) return 0;
  const int64_t length = int64_t{core0} + core1;
  return length > 0 && length <= kIspImageCapacity ? uint32_t(length) : 0;
}

}  // namespace

bool DownloadFwImagePieces(InitZyrDiskThread& w, uint32_t length) {
  if (!w.PortRec || !w.PortRec->Device || length == 0 || length > kIspImageCapacity) return false;
  PortRecord& r = *w.PortRec;
  uint32_t offset = 0, remaining = length;
  while (remaining > kPiece) {
    if (r.Device->DownloadFirmwareImage(r.IspImage.data() + offset, kPiece, offset) != 0) return false;
    offset += kPiece;
    remaining -= kPiece;
  }
  return r.Device->DownloadFirmwareImage(r.IspImage.data() + offset, remaining, offset) == 0;
}

bool ActivateFirmware(InitZyrDiskThread& w) {
  return w.PortRec && w.PortRec->Device && w.PortRec->Device->CommitFirmware(kCommitAction, kCommitSlot) == 0;
}

uint8_t FfuFlow(InitZyrDiskThread& w) {
  if (!w.PortRec) return 0;
  PortRecord& r = *w.PortRec;
  w.ClearFailCodes();
  bool ok = false;
  std::string text;
  auto fail = [&](const char* t, int percent) {
    text = t;
    w.ShowStepMessage(text, percent, false);
  };
  [&] {
    r.StepCode = step::kInitMemory;
    if (w.AllocWorkBuffers() != 1) return fail("Init Memory Fail", 5);
    r.StepCode = step::kDownloadIsp;
    const uint32_t length = ImageLength();
    if (length == 0) return fail("FFU image size invalid", 5);
    // Without the file the port's prepared ISP package goes. A file that is there goes whole
    // or not at all: a shorter one would send a mix of two images.
    if (plat::PathExists(plat::ResolvePath(LinuxToolFile("MicroCodePatch.bin")))) {
      std::vector<uint8_t> image(length, 0);
      if (ReadFilePrefix(LinuxToolFile("MicroCodePatch.bin"), image.data(), image.size()) != int64_t(length))
        return fail("FFU image file too short", 5);
      std::memcpy(r.IspImage.Writable(), image.data(), length);
    } else if (r.IspImageSize < int32_t(length)) {
      return fail("FFU image file missing", 5);
    }
    if (!r.Device) return fail("Patch RAM 0x20058 fail(Read RAM)", 55);

    w.ShowStepMessage("Patch RAM 0x20058......", 10, true);
    uint8_t ram[512] = {};
    if (r.Device->ReadRam(ram, sizeof ram, kPatchAddress) != 0) return fail("Patch RAM 0x20058 fail(Read RAM)", 55);
    for (size_t i = kPatchFrom; i <= kPatchTo; ++i) ram[i] = uint8_t(i - kPatchFrom);
    if (r.Device->WriteRam(ram, sizeof ram, kPatchAddress) != 0) return fail("Patch RAM 0x20058 fail(Write RAM)", 55);
    Wait(w, 1000);

    w.ShowStepMessage("Download FW Image......", 20, true);
    if (!DownloadFwImagePieces(w, length)) return fail("Download FW Image Fail", 55);
    r.StepCode = step::kResetCpu;
    w.ShowStepMessage("FW Active Pass", 60, true);
    if (!ActivateFirmware(w)) return fail("FW Active Fail", 95);
    ok = true;
    text = "FFU Pass";
    w.ShowStepMessage(text, 100, true);
  }();
  w.FreeWorkBuffers();
  SetOutcome(w, ok, text);
  return ok ? 1 : 0;
}
