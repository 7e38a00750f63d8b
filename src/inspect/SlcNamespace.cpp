#include "inspect/SlcNamespace.h"

#include <cstring>

#include "config/SlcSplit.h"
#include "device/NamespaceCommands.h"
#include "device/QN4812.h"
#include "fixture/PortMap.h"

namespace {

constexpr size_t kNcapOffset = 8;
constexpr size_t kSlcGranularityOffset = 76;  // of the drive-information block

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void RemoveAllNamespaces(QN4812* d) {
  (void)FormatAllNamespaces(d);
  (void)DetachNamespace(d, 1);
  (void)DetachNamespace(d, 2);
  (void)DeleteAllNamespaces(d);
}

int Create(QN4812* d, uint32_t nsid, uint32_t blocks, bool slc) {
  uint8_t s[kNamespaceDataSize];
  BuildNamespaceStructure(s, blocks, slc);
  return CreateNamespace(d, nsid, s, sizeof s);
}

// Every result counts from the percentage command on.
bool FirstSequence(QN4812* d, uint32_t capacity, int p) {
  RemoveAllNamespaces(d);
  uint32_t slc = 0, normal = 0;
  SplitSlcCapacity(capacity, slc, normal, p);
  if (!SetSlcNamespacePercentage(d, uint32_t(p))) return false;
  if (p == 0) return Create(d, 1, normal, false) && AttachNamespace(d, 1);
  if (p == 100) return Create(d, 1, slc, true) && AttachNamespace(d, 1);
  if (!Create(d, 1, slc, true) || !Create(d, 2, normal, false)) return false;
  return AttachNamespace(d, 1) && AttachNamespace(d, 2);
}

bool Active(const uint8_t* list, uint32_t nsid) {
  for (size_t i = 0; i + 4 <= kNamespaceDataSize; i += 4) {
    const uint32_t id = Le32(list + i);
    if (id == 0) break;
    if (id == nsid) return true;
  }
  return false;
}

// Only the drive information and its granularity make the commands fail; the active
// namespace list at the end tells whether the namespaces asked for exist.
bool SecondSequence(QN4812* d, uint32_t capacity, int p) {
  RemoveAllNamespaces(d);
  uint8_t info[4096] = {};
  if (d->ReadDriveInfo(info, sizeof info) != kVendorOk) return false;
  const uint32_t granularity = Le32(info + kSlcGranularityOffset);
  if (granularity == 0) return false;
  uint32_t slc = 0, normal = 0;
  SplitNamespaceSize(capacity, &slc, &normal, uint32_t(p), granularity);
  (void)SetSlcNamespacePercentage(d, uint32_t(p));
  const uint32_t first = p == 0 ? normal : slc;
  (void)Create(d, 1, first, p != 0);
  (void)Create(d, 2, normal, false);
  (void)AttachNamespace(d, 1);
  (void)AttachNamespace(d, 2);
  uint8_t list[kNamespaceDataSize] = {};
  if (!ReadActiveNamespaceList(d, list)) return false;
  // A namespace of size 0 is asked for but never meant to exist.
  return (first == 0 || Active(list, 1)) && (normal == 0 || Active(list, 2));
}

}  // namespace

bool setSlcNSPercentage(const PortSlot& slot, int percent, const SYSTEM_INI& sys) {
  QN4817LV* d = slot.device;
  if (!d || percent < 0 || percent > 100) return false;
  uint8_t ns[kNamespaceDataSize] = {};
  const bool identified = d->Identify(ns, 1, false) == 1;
  if (!d->IsAttached()) return false;
  // Nothing is removed unless the capacity to split is known and fits the 32-bit sizes.
  if (!identified) return false;
  uint64_t ncap = 0;
  for (int i = 7; i >= 0; --i) ncap = ncap << 8 | ns[kNcapOffset + size_t(i)];
  if (ncap == 0 || ncap > 0xFFFFFFFFull) return false;
  const uint32_t capacity = uint32_t(ncap);
  return sys.NSPercentageForCFX ? SecondSequence(d, capacity, percent) : FirstSequence(d, capacity, percent);
}
