#pragma once
// The SLC namespace split: all namespaces of one drive removed, namespace 1 created as the
// SLC namespace and namespace 2 as the normal one, sized from the capacity namespace 1 had,
// and the firmware told the SLC share. Runs on the calling thread (a worker for its own
// port, or the UI thread for the manual run) and sends commands to the slot's drive only.
#include "config/SystemIni.h"

struct PortSlot;

// percent 0..100. [OPTION] NSPercentageForCFX chooses the second command sequence, which
// ignores most answers but checks the active namespace list at its end. False, sending
// nothing more, when the slot has no drive, its Identify Namespace fails, it is not
// attached, or its capacity is 0 or above 32 bits. Shows nothing.
bool setSlcNSPercentage(const PortSlot& slot, int percent, const SYSTEM_INI& sys);
