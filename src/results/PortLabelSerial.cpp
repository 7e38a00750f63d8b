/*
 * Cuts the serial number out of a device label's caption, as a string or into a fixed buffer.
 */
#include "results/PortLabelSerial.h"

#include <cstring>

std::string SerialFromLabelCaption(const std::string& caption) {
  const size_t at = caption.find("SN:");
  std::string rest = at != std::string::npos ? caption.substr(at + 3) : (caption.size() > 2 ? caption.substr(2) : "");
  if (rest.size() > 20) rest.resize(20);
  return rest;
}

void GetPortSNFromLabel(const std::string& caption, char serial[21]) {
  std::memset(serial, 0, 21);
  const std::string sn = SerialFromLabelCaption(caption);
  // The text is at most 20 bytes, so the last byte stays zero and ends it.
  std::memcpy(serial, sn.data(), sn.size());
}
