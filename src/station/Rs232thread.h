#pragma once
// The RS232 station link of the test-house mode: the reader thread that receives the
// station controller's text commands ("SCAN", "START_TEST", "CLOSE_AP") from the COM port
// and hands each one to the main window as window message 1025; and the texts of the link
// (commands, port characters, the result line).
//
// The reader hands over a copy of each text and reads on: a text whose handling waits in a
// box (a box is modal to the operator, not to the line) would otherwise stop the line until
// someone answers it. The texts are handled in the order they came, the later ones from the
// box's loop, by the rules of the state the station is in then.
//
// The platform's read returns at the first byte, so the reader gathers a text until 64
// bytes have come or the line has been quiet for 100 ms.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/os/SerialPort.h"
#include "platform/ui/Threads.h"

class TForm;

// wParam: the received text (NUL-terminated), lParam: its byte count.
inline constexpr uint32_t WM_RS232Receive = 1025;
inline constexpr size_t kRs232TextMax = 64;
inline constexpr uint32_t kRs232QuietMs = 100;
inline constexpr int kStationPorts = 12;

// One port's slot of the result line: asked for by the last START_TEST, and its result byte
// from the finish handling (FailClass on a pass, StepCode on a fail or time-out).
struct StationResultSlot {
  uint32_t Requested;
  uint8_t Result;
};

enum class Rs232Command { None, Scan, StartTest, CloseAp };
// The command a text holds: "SCAN" anywhere first, then "START_TEST", then "CLOSE_AP".
Rs232Command Rs232CommandOf(std::string_view text);
// The port characters of a START_TEST text: those after the first blank (all from the first
// character when there is none), at most 12; a CR, LF or NUL ends them.
std::string StartTestPortCharacters(std::string_view text);
// "00 " and then "%.2X " per port below count: the result of a requested port, else "FF".
std::string StationResultLine(const StationResultSlot* slots, int count);

class RS232Thread : public TThread {
 public:
  RS232Thread() : TThread(true) {}
  void SetComHandle(plat::SerialHandle handle) { handle_ = handle; }
  void SetTargetWindow(TForm* window) { target_ = window; }
  // UI thread: texts read but not yet handled are dropped (the link is being closed).
  void StopHanding() { *handing_ = false; }

 protected:
  void Execute() override;

 private:
  plat::SerialHandle handle_ = plat::kInvalidSerial;
  TForm* target_ = nullptr;
  std::shared_ptr<bool> handing_ = std::make_shared<bool>(true);  // read on the UI thread only
};
