#pragma once
// The texts of the status report window: one port's last result in words and tables, built
// from its summary alone (and the per-plane switch), so they are the same with or without a
// window. Lines end with CR LF.
#include <cstdint>
#include <string>

#include "results/PortStatusSnapshot.h"

// "STEP : Pretest Fail (0x30)"; "STEP : Unkown Fail (0x%.2X)" for a code outside the table.
std::string StatusStepLine(uint8_t stepCode);
// "ERROR : GPIO Setting Fail (0x06)"; the tProg form for 0x41 (kind from the low two bits),
// nothing for 0x42..0x44, "ERROR : (0x%.2X)" for a code outside the table.
std::string StatusFailureLine(uint8_t failClass, uint8_t tProgFailKind);

// The three good-block counts read from the start of the flash summary.
std::string GoodBlockCountsText(const PortStatusSnapshot& s);
// The CH/CE bad-block table and, when byPlane, one table per plane the summary holds.
std::string BadBlockTablesText(const PortStatusSnapshot& s, bool byPlane);

// The page shown for a passed port and for a failed one (the library block included).
std::string StatusPassPage(const PortStatusSnapshot& s, bool byPlane);
std::string StatusFailPage(const PortStatusSnapshot& s, bool byPlane);

// The extra tables of the fail page.
std::string RdtFailDescription(uint16_t rdtErrorBits);
std::string ProgramSpeedTable(const PortStatusSnapshot& s);
std::string GradeTableText(const PortStatusSnapshot& s);
