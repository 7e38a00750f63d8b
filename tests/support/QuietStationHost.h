#pragma once
// A main window for the links that does nothing and answers "available, idle, nothing
// attached": a test overrides what it watches.
#include <cstdint>
#include <string>

#include "station/StationHost.h"

class QuietStationHost : public StationHost {
 public:
  void PressScan() override {}
  void PressStart() override {}
  void PressRestart() override {}
  void PressStop() override {}
  void PressPowerOn() override {}
  void PressPowerOff() override {}
  bool StartAvailable() const override { return true; }
  bool StartUnderWay() const override { return false; }
  bool RunInProgress() const override { return false; }
  bool AwaitingStop() const override { return false; }
  bool PortAttached(int) const override { return true; }
  bool PortResult(int, uint8_t&, uint8_t&, std::string&) override { return false; }
  void GiveSerialNumber(int, const char*) override {}
  int OemSecurityIndex() const override { return 0; }
  void TickPsidSet() override {}
  void CloseProgram() override {}
};
