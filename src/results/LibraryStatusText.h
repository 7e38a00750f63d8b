#pragma once
// The block that ends the status report's fail page when a pretest-library call failed:
// the procedure that reported the failure and its status byte (LibStatus byte 1) in words,
// with the die-mismatch map, the shallow-erase table or the bad-block tables where the
// status calls for them. Lines end with CR LF.
#include <string>

#include "results/PortStatusSnapshot.h"

// Nothing when FailDetail is 0; the heading alone for a call without a describer.
std::string LibraryStatusBlock(const PortStatusSnapshot& s, bool byPlane);

// The dies the flash summary marks as different from the flash database, as a list and a map.
std::string DieMismatchMap(const PortStatusSnapshot& s);
// Each populated die's shallow-erase fix result, with the legend.
std::string ShallowEraseTable(const PortStatusSnapshot& s);
