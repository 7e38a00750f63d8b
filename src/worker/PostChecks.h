#pragma once
// The checks after production that the worker's own units provide, bound into the flows'
// services: the WD MPISP download, the read-back compares, QC and its RDT-firmware form, the
// PSID validation, the PCIe lane check, the copy compare and the clean copy compare.
#include "worker/FlowServices.h"

// Sets those members of the services; the others stay as they were.
void AddPostProductionChecks(FlowServices& services);
