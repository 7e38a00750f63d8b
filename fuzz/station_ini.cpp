// The simulated machine's Station.ini and flash list: the whole station description, its
// INI reader (whose text must read back to itself), capacities and fault rules.
// Input: Station.ini, then optionally "\n--8<--\n" the flash list (FlashDB\Flash.Set).
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "sim/core/Faults.h"
#include "sim/core/FlashList.h"
#include "sim/core/IniText.h"
#include "sim/core/StationConfig.h"

FABKIT_FUZZ_HARNESS(station_ini) {
  const auto parts = fuzzsupport::SplitInput(data, size, 2);
  const std::string station(parts[0]);

  sim::FlashList flashes;
  flashes.Parse(std::string(parts[1]));
  (void)flashes.First();

  sim::MachineConfig config;
  std::string error;
  if (sim::ParseStationConfig(station, flashes, &config, &error)) {
    if (config.slots < 1 || config.slots > 32) std::abort();
    for (const sim::DriveConfig& d : config.drives)
      if (d.slot < 0 || d.slot >= config.slots) std::abort();
  }

  // The INI reader: writing what it read and reading that again changes nothing.
  const sim::IniText ini = sim::IniText::Parse(station);
  const std::string text = ini.Text();
  if (sim::IniText::Parse(text).Text() != text) std::abort();

  uint64_t blocks = 0;
  (void)sim::ParseCapacity(station.substr(0, 64), &blocks);
  sim::FaultRule rule;
  (void)sim::ParseFaultRule(station.substr(0, station.find('\n')), &rule, &error);
  return 0;
}
