// The production-line links' parsers of outside input: a TCP peer's bytes cut into command
// records and read (with the texts put into a reply), and the RS232 controller's texts.
// Input: one byte of choices (bit 0: the peer goes quiet after each half), then the bytes.
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "station/Rs232thread.h"
#include "station/Tcpipu.h"

FABKIT_FUZZ_HARNESS(station_links) {
  if (size == 0) return 0;
  const bool quiet = data[0] & 1;
  const uint8_t* bytes = data + 1;
  const size_t n = size - 1;

  TcpRecordFramer framer;
  size_t given = 0, dropped = 0, taken = 0;
  for (size_t half : {n / 2, n - n / 2}) {
    framer.Append(bytes + given, half);
    given += half;
    while (auto record = framer.Next(quiet, &dropped)) {
      taken += dropped + record->size();
      if (record->empty() || record->size() > kTcpRecordMax) std::abort();
      TcpRequest r = DecodeTcpRequest(record->data(), record->size());
      if (r.length != record->size()) std::abort();
      if (r.PortIndex() < -1 || r.PortIndex() > 11) std::abort();
      PutTcpText(r.record.ResultText, std::size(r.record.ResultText), std::string(record->begin(), record->end()));
      if (r.record.ResultText[std::size(r.record.ResultText) - 1] != 0 && record->size() >= 256) std::abort();
      (void)TcpSerialNumberUsable(r.record.SerialNumber);
    }
    taken += dropped;
  }
  // Nothing is lost or made up: what was not taken still waits.
  if (taken + framer.Pending() != n) std::abort();

  const std::string text(reinterpret_cast<const char*>(bytes), n);
  (void)Rs232CommandOf(text);
  if (StartTestPortCharacters(text).size() > size_t(kStationPorts)) std::abort();
  StationResultSlot slots[kStationPorts] = {};
  for (size_t i = 0; i < n && i < size_t(kStationPorts); ++i) slots[i] = {bytes[i] & 1u, bytes[i]};
  if (StationResultLine(slots, int(n)).size() != 3 + 3 * std::min<size_t>(n, kStationPorts)) std::abort();
  return 0;
}
