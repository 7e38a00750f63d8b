#include "station/Rs232thread.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/os/Debug.h"
#include "platform/ui/Forms.h"

Rs232Command Rs232CommandOf(std::string_view text) {
  if (text.find("SCAN") != std::string_view::npos) return Rs232Command::Scan;
  if (text.find("START_TEST") != std::string_view::npos) return Rs232Command::StartTest;
  if (text.find("CLOSE_AP") != std::string_view::npos) return Rs232Command::CloseAp;
  return Rs232Command::None;
}

std::string StartTestPortCharacters(std::string_view text) {
  const size_t blank = text.find(' ');
  std::string_view rest = blank == std::string_view::npos ? text : text.substr(blank + 1);
  std::string ports;
  for (char c : rest) {
    // The line end is no port: "START_TEST 101\r\n" asks for three ports.
    if (c == '\r' || c == '\n' || c == '\0' || ports.size() == size_t(kStationPorts)) break;
    ports += c;
  }
  return ports;
}

// Each item ends with a blank, the last one too: a requested port with result 1 followed by one
// not requested gives "00 01 FF ".
std::string StationResultLine(const StationResultSlot* slots, int count) {
  std::string line = "00 ";
  for (int i = 0; i < count && i < kStationPorts; ++i) {
    char item[8];
    std::snprintf(item, sizeof item, "%.2X ", slots[i].Requested ? slots[i].Result : 255);
    line += item;
  }
  return line;
}

void RS232Thread::Execute() {
  while (!Terminated()) {
    char text[kRs232TextMax + 1] = {};
    const long first = plat::SerialRead(handle_, text, kRs232TextMax);
    if (first < 0) {
      // A line that fails (its other end gone) is tried again, without spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(kRs232QuietMs));
      continue;
    }
    if (first == 0) continue;
    size_t n = size_t(first);
    while (n < kRs232TextMax && !Terminated()) {
      const long more = plat::SerialRead(handle_, text + n, kRs232TextMax - n, int(kRs232QuietMs));
      if (more <= 0) break;
      n += size_t(more);
    }
    text[n] = '\0';
    plat::DebugOut(std::string("[RS232 Receive]: ") + text);
    if (Terminated() || !Application) break;
    // Not waited for: the next text is read while this one is handled.
    Queue([handing = handing_, target = target_, copy = std::string(text, n)] {
      if (*handing && Application)
        Application->SendMessageFromThread(target, WM_RS232Receive, reinterpret_cast<uintptr_t>(copy.c_str()),
                                           intptr_t(copy.size()));
    });
  }
}
