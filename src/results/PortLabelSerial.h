#pragma once
// The serial number a port's device label shows, for the result pages that name a port's
// reliability-test files after the label (the workers take it from their own record).
#include <string>

// The serial number in a device label's caption (LB_Device<port + 1>, which the window
// reads): the text after "SN:", at most 20 characters; without "SN:" the caption from its
// third character.
std::string SerialFromLabelCaption(const std::string& caption);
// The same into a buffer of 21 characters, zero-filled after the text.
void GetPortSNFromLabel(const std::string& caption, char serial[21]);
