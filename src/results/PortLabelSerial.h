#pragma once
// The serial number a port's device label shows, for the result pages that name a port's
// reliability-test files after the label (the workers take it from their own record).
#include <functional>
#include <string>

// The port's serial number as its device label shows it after "SN:" (at most 20
// characters; without "SN:" the caption from its third character). UI thread only: the
// caption comes from the label LB_Device<port + 1> through the source the main window sets.
using PortLabelCaptionSource = std::function<std::string(int port)>;
void SetPortLabelCaptionSource(PortLabelCaptionSource source);
void GetPortSNFromLabel(int port, char serial[21]);
// The same rule on a caption.
std::string SerialFromLabelCaption(const std::string& caption);
