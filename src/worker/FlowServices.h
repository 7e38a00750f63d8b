#pragma once
// The steps that other parts of the worker give the flows (the WD MPISP download, the
// MP-info comparisons, QC, the PCIe lane check, copy compare, the SLC namespace split, the
// format): one object that Start hands to every worker of a run, never a global.
//
// A step asked for by the run's options whose service is missing fails the flow with
// kFwNotSupport, never passes unseen. The format does not change the flow's result, nor
// does the SLC namespace split in the production flow over the pretest library; missing,
// they are left out there. The firmware-side flow fails on a split that fails or is
// missing.
#include <cstdint>

class InitZyrDiskThread;

struct FlowServices {
  uint8_t (*downloadWdMpisp)(InitZyrDiskThread&) = nullptr;
  uint8_t (*compareMpInfoData)(InitZyrDiskThread&) = nullptr;
  uint8_t (*checkMpInfoAndInfoBlockData)(InitZyrDiskThread&) = nullptr;
  uint8_t (*qcCheck)(InitZyrDiskThread&) = nullptr;
  uint8_t (*qcCheckRdtFirmware)(InitZyrDiskThread&) = nullptr;
  bool (*validatePsid)(InitZyrDiskThread&, const char* psid) = nullptr;
  uint8_t (*checkPcieLane)(InitZyrDiskThread&) = nullptr;
  uint8_t (*copyCompare)(InitZyrDiskThread&) = nullptr;
  uint8_t (*cleanCopyCompare)(InitZyrDiskThread&) = nullptr;
  // True when the namespaces were rebuilt as asked.
  bool (*slcNamespaceSplit)(InitZyrDiskThread&, int percent) = nullptr;
  void (*reserveFormatLetter)(InitZyrDiskThread&) = nullptr;
  void (*formatTargetDisk)(InitZyrDiskThread&) = nullptr;
};
