#pragma once
// The serial numbers a Start counts out: whether the range from the begin number to the end
// number serves every port of the run, and the next number after them, which Start saves
// before any drive gets one, so that no number is handed out twice, not even after a crash
// or a failed save at the end of the run. A number left unused by an aborted run is a gap.
#include <cstddef>
#include <string>

#include "config/SystemIni.h"
#include "config/TestProcedure.h"

// The counting rule is in force: serial numbers come from the begin number, one per drive.
bool CountsSerials(const TestProcedureStruct& cfg, const SYSTEM_INI& sys, bool barcodeGiven);

// True when counting up ran over the end of the mask: every '#' position rolled over to 0.
bool CounterWrapped(const char* serial, size_t length, const std::string& mask);

struct SerialRangeInputs {
  std::string begin;  // EDT_SNStart
  std::string end;    // EDT_SNEnd
  std::string mask;   // EDT_SNMask
  int length = 20;    // SnLength
  bool hex = false;   // SN16
  int ports = 0;      // drives that get a counted number
};

struct SerialReservation {
  bool ok = false;
  std::string next;     // the number after the last one this run hands out
  std::string message;  // why the range cannot serve the run
};

// Counts `ports` numbers out of the range. Refused when a number would lie past the end
// number, or the counter would wrap or stand still (the next run would repeat a number).
SerialReservation ReserveSerialRange(const SerialRangeInputs& in);

// "" when the text holds only printable characters (blank to '~'); otherwise a sentence
// naming `what`, the character's code and its position (1-based).
std::string UnprintableSerialText(const std::string& what, const std::string& text);

// "" when every one of the first `length` positions at which the mask counts ('#') holds a
// digit ('0' to '9'; with `hex` '0' to 'F' in character order), as NextSerial counts them;
// otherwise a sentence naming `what`, the position (1-based) and what stands there.
std::string SerialMaskMismatchText(const std::string& what, const std::string& serial, const std::string& mask,
                                   int length, bool hex);
