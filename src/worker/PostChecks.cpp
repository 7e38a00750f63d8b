/*
 * Plugs the worker's post-production checks into the table through which the flows call them, so
 * flow code needs no include of these units.
 */
#include "worker/PostChecks.h"

#include "worker/CopyCompare.h"
#include "worker/PsidValidation.h"
#include "worker/QcCheck.h"
#include "worker/ReadBackCompare.h"
#include "worker/WdMpisp.h"

// Only stores function addresses and runs no check, so repeating the call changes nothing.
void AddPostProductionChecks(FlowServices& s) {
  s.downloadWdMpisp = &DownloadWdMpisp;
  s.compareMpInfoData = &CompareMPInfoData;
  s.checkMpInfoAndInfoBlockData = &CheckMPInfoAndInfoBlockData;
  s.qcCheck = &QcCheck;
  s.qcCheckRdtFirmware = &QcCheckRdtFirmware;
  s.validatePsid = &ValidatePsid;
  s.checkPcieLane = &CheckPcieLane;
  s.copyCompare = &CopyCompare;
  s.cleanCopyCompare = &CleanCopyCompare;
}
