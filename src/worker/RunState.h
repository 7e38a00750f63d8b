#pragma once
// Run state shared by the workers and the main window's run control: the mask of ports whose
// worker still runs (guarded by the named mutex "ThreadMap"), the no-reset waiting mask, and
// the fixture's pass/fail indicator of a port (set only under "ThreadLed").
#include <atomic>
#include <cstdint>
#include <functional>

inline constexpr char kThreadMapMutexName[] = "ThreadMap";
inline constexpr char kThreadLedMutexName[] = "ThreadLed";
inline constexpr char kThreadFormatMutexName[] = "ThreadFormat";

// Bit i set while the worker of port i runs; bits 12..31 always clear. Touch it only
// through the functions below, which hold "ThreadMap" for the one read or write.
extern uint32_t RunningPortMask;

uint32_t ReadRunningPortMask();
void SetRunningPortBit(uint32_t port);
void ClearRunningPortBit(uint32_t port);
// The forced cut-off: the mask emptied without waiting for the workers.
void EmptyRunningPortMask();

// Ports whose flow stopped before the CPU reset and wait for the power cycle of the finish
// handling. Workers set their bit with an atomic OR.
extern std::atomic<uint32_t> NoResetPortMask;

// The fixture's pass or fail indicator of one port (port number from 1): the fixture
// controller's, which the main window gives every worker of a run. Empty: nothing is shown.
using PortIndicator = std::function<void(uint32_t portNumber, bool pass)>;
// Takes "ThreadLed" (waiting without limit), calls the indicator, releases the mutex.
void ShowPortIndicator(const PortIndicator& indicator, uint32_t portNumber, bool pass);
