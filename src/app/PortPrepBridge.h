#pragma once
// The port preparation's MP-info builder, installed by the main window: it builds the port's
// firmware copies and MP-info block with the window's inputs and moves them into the port's
// record. One serial-number ledger per Start keeps two drives of a run from sharing a number.
#include "worker/PortPrep.h"

void InstallPortPrepBridge();
// Start calls this before it prepares the first port of a run.
void BeginPortPreparation();
// The builder asked the Start to stop (its serial-number settings cannot serve the run).
bool PortPreparationStopped();
