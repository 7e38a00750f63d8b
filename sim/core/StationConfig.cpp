/*
 * Turns the station text into a MachineConfig with one DriveConfig per present slot. The [Machine]
 * values are checked first, because the slot count bounds the slot list and the section names read
 * after it. Both sources of slots meet in one ordered map; each drive is then built from its own
 * section, the [Defaults] and built-in values, in that order of preference. The first bad value
 * ends the parse with a message, and the caller's config is written only when everything was
 * accepted.
 */
#include "sim/core/StationConfig.h"

#include <cctype>
#include <cstdio>
#include <map>

#include "sim/core/FlashList.h"
#include "sim/core/IniText.h"

namespace sim {

// Up to 50 GB the count is proportional; above that a fixed base grows by 1953504 blocks per
// further gigabyte. 512 GB gives 97696368 + 462 * 1953504 = 1000215216 blocks.
uint64_t BlocksOfGigabytes(uint64_t gb) {
  if (gb <= 50) return gb * 1953504ull;
  return 97696368ull + 1953504ull * (gb - 50);
}

// A suffix makes the number gigabytes, no suffix makes it blocks: "2T" becomes 2 * 1000 GB, while
// "1000215216" is taken as it stands. Zero is refused, and *blocks is left alone on failure.
bool ParseCapacity(const std::string& text, uint64_t* blocks) {
  std::string t = Lower(Trim(text));
  uint64_t mult = 0;
  for (const auto& [suffix, m] : std::initializer_list<std::pair<const char*, uint64_t>>{
           {"tb", 1000}, {"t", 1000}, {"gb", 1}, {"g", 1}}) {
    std::string s = suffix;
    if (t.size() > s.size() && t.compare(t.size() - s.size(), s.size(), s) == 0) {
      t = Trim(t.substr(0, t.size() - s.size()));
      mult = m;
      break;
    }
  }
  unsigned long long n = 0;
  if (!ParseNumber(t, &n) || n == 0) return false;
  if (mult) {
    // At most 1000000 * 1000 gigabytes get through, about 2 * 10^15 blocks, so the 64-bit product
    // cannot overflow.
    if (n > 1000000) return false;
    *blocks = BlocksOfGigabytes(n * mult);
  } else {
    if (n > (1ull << 40)) return false;
    *blocks = n;
  }
  return true;
}

namespace {

// Appends the slots in the order of the text, duplicates included: "0,2,5-7" gives 0, 2, 5, 6, 7.
// A single number is a range with equal ends. Items before a bad one are already in *out when it
// returns false.
bool ParseSlotList(const std::string& text, int slots, std::vector<int>* out, std::string* why) {
  for (const std::string& part : SplitText(text, ",; \t")) {
    size_t dash = part.find('-');
    unsigned long long a = 0, b = 0;
    bool ok = dash == std::string::npos
                  ? ParseNumber(part, &a) && (b = a, true)
                  : ParseNumber(part.substr(0, dash), &a) && ParseNumber(part.substr(dash + 1), &b);
    if (!ok || a > b || b >= static_cast<unsigned long long>(slots)) {
      *why = "bad slot list item " + part;
      return false;
    }
    for (unsigned long long s = a; s <= b; ++s) out->push_back(int(s));
  }
  return true;
}

bool ParsePci(const std::string& text, PciAddress* out) {
  unsigned bus = 0, dev = 0, fn = 0;
  char c1 = 0, c2 = 0;
  // "3:0.0" yields five items, three decimal numbers and two separators. The limits are the PCI
  // widths: 8 bits of bus, 5 of device, 3 of function.
  if (std::sscanf(text.c_str(), "%u%c%u%c%u", &bus, &c1, &dev, &c2, &fn) != 5 || c1 != ':' ||
      c2 != '.' || bus > 255 || dev > 31 || fn > 7)
    return false;
  out->bus = uint8_t(bus);
  out->device = uint8_t(dev);
  out->function = uint8_t(fn);
  return true;
}

}  // namespace

bool ParseStationConfig(const std::string& text, const FlashList& flashes, MachineConfig* out,
                        std::string* error) {
  IniText ini = IniText::Parse(text);
  MachineConfig m;
  auto fail = [&](int line, const std::string& why) {
    if (error) *error = "Station.ini" + (line ? ", line " + std::to_string(line) : "") + ": " + why;
    return false;
  };
  auto lineOf = [&](const std::string& sec, const std::string& key) {
    if (const IniText::Section* s = ini.Find(sec))
      for (const auto& e : s->entries)
        if (SameText(e.key, key)) return e.line;
    return 0;
  };

  std::string fixture = Lower(ini.Value("Machine", "Fixture", "PCIe"));
  if (fixture == "pcie") m.fixture = FixtureKind::PcieFixture;
  else if (fixture == "usbbridge") m.fixture = FixtureKind::UsbBridge;
  else if (fixture == "oneslot") m.fixture = FixtureKind::OneSlot;
  else if (fixture == "onboard") m.fixture = FixtureKind::OnBoard;
  else return fail(lineOf("Machine", "Fixture"), "Fixture is PCIe, UsbBridge, OneSlot or OnBoard");

  std::string driver = Lower(ini.Value("Machine", "Driver", "Miniport"));
  if (driver == "miniport") m.driver = DriverKind::Miniport;
  else if (driver == "inbox") m.driver = DriverKind::Inbox;
  else if (driver == "both") m.driver = DriverKind::Both;
  else return fail(lineOf("Machine", "Driver"), "Driver is Miniport, Inbox or Both");

  unsigned long long n = 0;
  std::string slots = ini.Value("Machine", "Slots", "12");
  if (!ParseNumber(slots, &n) || n < 1 || n > 32)
    return fail(lineOf("Machine", "Slots"), "Slots is 1 to 32");
  m.slots = int(n);

  std::string sys = ini.Value("Machine", "SystemLetter", "C");
  if (sys.size() != 1 || !std::isalpha(static_cast<unsigned char>(sys[0])))
    return fail(lineOf("Machine", "SystemLetter"), "SystemLetter is one letter");
  m.systemLetter = char(std::toupper(static_cast<unsigned char>(sys[0])));
  m.ledger = ini.Value("Machine", "Ledger", "0") == "1";

  std::map<int, bool> used;
  std::vector<int> populated;
  std::string why;
  if (!ParseSlotList(ini.Value("Machine", "Populated"), m.slots, &populated, &why))
    return fail(lineOf("Machine", "Populated"), why);
  // The map merges a slot named twice and iterates in ascending order, which is what puts m.drives
  // in slot order.
  for (int s : populated) used[s] = true;
  for (const IniText::Section& s : ini.Sections()) {
    if (s.name.size() > 4 && SameText(s.name.substr(0, 4), "Slot")) {
      if (!ParseNumber(s.name.substr(4), &n) || n >= static_cast<unsigned long long>(m.slots))
        return fail(s.line, "section [" + s.name + "] names no slot of this fixture");
      used[int(n)] = true;
    } else if (!SameText(s.name, "Machine") && !SameText(s.name, "Defaults") &&
               !SameText(s.name, "Fixture")) {  // [Fixture]: read by sim/fixture
      return fail(s.line, "unknown section [" + s.name + "]");
    }
  }

  // One mark per letter A to Z. The system volume's is set first, so no drive can claim it.
  char letters[26] = {};
  letters[m.systemLetter - 'A'] = 1;
  for (const auto& [slot, on] : used) {
    char name[16];
    std::snprintf(name, sizeof name, "Slot%d", slot);
    auto get = [&](const char* key, const std::string& fallback) {
      if (const std::string* v = ini.Get(name, key)) return *v;
      return ini.Value("Defaults", key, fallback);
    };
    // Searches in the same order as get, so the message names the line the bad value came from.
    auto line = [&](const char* key) {
      int l = lineOf(name, key);
      return l ? l : lineOf("Defaults", key);
    };
    // An absent slot is left before its other keys are read: they are not checked, and its letter
    // stays free for another drive.
    if (get("Present", "1") == "0") continue;
    DriveConfig d;
    char id[16];
    std::snprintf(id, sizeof id, "Slot%02d", slot);
    d.id = id;
    d.slot = slot;
    std::string seed = get("Seed", std::to_string(slot + 1));
    if (!ParseNumber(seed, &n)) return fail(line("Seed"), "Seed is a number");
    d.seed = n;
    char serial[32];
    // 3 + 2 + 15 characters make exactly the 20 allowed; the modulo keeps a larger seed within its
    // 15 digits. Slot 3 without a Seed has seed 4 and becomes SIM03000000000000004.
    std::snprintf(serial, sizeof serial, "SIM%02d%015llu", slot, static_cast<unsigned long long>(d.seed % 1000000000000000ull));
    d.serial = get("Serial", serial);
    d.model = get("Model", "QN4817LV NVMe SSD");
    d.firmware = get("Firmware", "SIM10000");
    if (d.serial.size() > 20) return fail(line("Serial"), "Serial is at most 20 characters");
    if (d.model.size() > 40) return fail(line("Model"), "Model is at most 40 characters");
    if (d.firmware.size() > 8) return fail(line("Firmware"), "Firmware is at most 8 characters");
    for (char c : d.serial)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
        return fail(line("Serial"), "Serial holds letters, digits, '-' and '_' only");
    if (!ParseCapacity(get("Capacity", "512GB"), &d.blocks))
      return fail(line("Capacity"), "Capacity is like 512GB, 1TB or a number of blocks");
    d.flashPart = get("Flash", "");
    // Without a name the first part of the list is used. An unknown name is an error only when the
    // list has entries; with an empty list the name is kept and flashKnown stays false.
    const FlashPart* part = d.flashPart.empty() ? flashes.First() : flashes.Find(d.flashPart);
    if (!d.flashPart.empty() && !part && flashes.Size())
      return fail(line("Flash"), "flash part " + d.flashPart + " is not in the flash list");
    if (part) {
      d.flashPart = part->name;
      std::copy(part->id, part->id + 6, d.flashId);
      d.flashFields = part->fields;
      d.flashKnown = true;
    }
    std::string letter = get("Letter", "");
    if (!letter.empty()) {
      if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0])))
        return fail(line("Letter"), "Letter is one drive letter");
      d.letter = char(std::toupper(static_cast<unsigned char>(letter[0])));
      if (d.letter < 'D' || letters[d.letter - 'A'])
        return fail(line("Letter"), std::string("drive letter ") + d.letter + " is taken");
      letters[d.letter - 'A'] = 1;
    }
    d.pci.bus = uint8_t(3 + slot);
    std::string pci = get("Pci", "");
    if (!pci.empty() && !ParsePci(pci, &d.pci))
      return fail(line("Pci"), "Pci is bus:device.function, as 3:0.0");
    // Each number is looked up by itself, so a slot that sets Fault1 still inherits Fault2 from
    // [Defaults]. Gaps in the numbering are passed over.
    for (int k = 1; k <= 16; ++k) {
      std::string key = "Fault" + std::to_string(k);
      std::string rule = get(key.c_str(), "");
      if (rule.empty()) continue;
      FaultRule r;
      if (!ParseFaultRule(rule, &r, &why)) return fail(line(key.c_str()), why);
      d.faults.push_back(r);
    }
    // Vendor.<key>: the slot's own values first, then the defaults it does not override.
    for (const char* sec : {static_cast<const char*>(name), "Defaults"}) {
      const IniText::Section* s = ini.Find(sec);
      if (!s) continue;
      for (const auto& e : s->entries) {
        if (e.key.size() <= 7 || !SameText(e.key.substr(0, 7), "Vendor.")) continue;
        std::string key = e.key.substr(7);
        for (char c : key)
          if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return fail(e.line, "Vendor.<key> names a key of letters, digits and '_'");
        // The first value met for a key stays, so a repeat in the same section is dropped just
        // like a default.
        bool known = false;
        for (const auto& [k, v] : d.vendorState) known |= SameText(k, key);
        if (!known) d.vendorState.emplace_back(key, e.value);
      }
    }
    m.drives.push_back(d);
  }
  *out = m;
  return true;
}

}  // namespace sim
