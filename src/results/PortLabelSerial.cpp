#include "results/PortLabelSerial.h"

#include <cstring>
#include <mutex>

namespace {

std::mutex captionGuard;
PortLabelCaptionSource captionSource;

}  // namespace

void SetPortLabelCaptionSource(PortLabelCaptionSource source) {
  std::lock_guard lock(captionGuard);
  captionSource = std::move(source);
}

std::string SerialFromLabelCaption(const std::string& caption) {
  const size_t at = caption.find("SN:");
  std::string rest = at != std::string::npos ? caption.substr(at + 3) : (caption.size() > 2 ? caption.substr(2) : "");
  if (rest.size() > 20) rest.resize(20);
  return rest;
}

void GetPortSNFromLabel(int port, char serial[21]) {
  std::memset(serial, 0, 21);
  PortLabelCaptionSource source;
  {
    std::lock_guard lock(captionGuard);
    source = captionSource;
  }
  if (!source) return;
  const std::string sn = SerialFromLabelCaption(source(port));
  std::memcpy(serial, sn.data(), sn.size());
}
