/*
 * Simulates an NVMe drive. Execute takes a command through fault rules, cancellation and the power
 * check, then Run hands it to Admin or Io under mutex_; opcodes from C0 up on the admin queue go
 * to the vendor handler. Lasting state sits in state_ and in named blobs: changes are marked
 * through MarkLocked and written by FlushNow, on the save queue's thread or at once when there is
 * no queue. mutex_ must be recursive, because methods holding it call others that take it, as
 * SaveBlobMade calls SaveBlob. Until Open names a folder, nothing reaches the disk.
 */
#include "sim/drive/NvmeDrive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sim/core/Bytes.h"
#include "sim/core/Persist.h"

namespace sim {
namespace {

constexpr uint32_t kAllNamespaces = 0xFFFFFFFFu;
constexpr size_t kMaxFirmwareImage = 64u << 20;
// A media key carries the namespace id above bit 48 and the block number below it, so namespaces
// cannot overlap: block 5 of namespace 2 is 0x0002000000000005.
constexpr uint64_t kLbaSpace = 1ull << 48;  // blocks of one namespace in the media keys

uint64_t MediaKey(uint32_t nsid, uint64_t lba) { return uint64_t(nsid) << 48 | lba; }

void Fail(NvmeCqe* q, uint8_t type, uint8_t code) { q->SetStatus(type, code); }

uint64_t ToNumber(const std::string& s, uint64_t fallback) {
  unsigned long long v = 0;
  return ParseNumber(s, &v) ? v : fallback;
}

}  // namespace

// Builds a new drive: firmware in slot 1 and one attached namespace over the whole capacity. Open
// later replaces these values with what the drive's state file holds. The Locked call needs no
// lock here, as no other thread knows the drive yet.
NvmeDrive::NvmeDrive(const DriveConfig& config) : config_(config) {
  for (const FaultRule& r : config.faults) faults_.Add(r);
  serial_ = config.serial;
  model_ = config.model;
  firmware_ = config.firmware;
  slotRevision_[1] = config.firmware;
  namespaces_[1] = {config.blocks, true, false};
  media_.OpenInMemory();
  ApplyStationValuesLocked();
  vendor_ = MakeBasicVendorCommands(*this, config_);
}

NvmeDrive::~NvmeDrive() {
  // Forget comes first: once it returns, the queue's thread is no longer flushing this drive, and
  // the last Flush runs on the destroying thread while the members still exist.
  if (saves_) saves_->Forget(this);
  Flush();
}

void NvmeDrive::SetSaveQueue(SaveQueue* queue) {
  std::lock_guard lock(mutex_);
  saves_ = queue;
}

// A state file changed (blob null: state.ini). False when it was to be written at once and
// could not be.
bool NvmeDrive::MarkLocked(const std::string* blob) {
  // A drive without a folder lives in memory only, so there is nothing to mark and the change
  // counts as kept.
  if (folder_.empty()) return true;
  if (blob)
    dirtyBlobs_.insert(*blob);
  else
    stateDirty_ = true;
  if (!saves_) return FlushNow();
  saves_->Mark(this);
  return true;
}

void NvmeDrive::Flush() { FlushNow(); }

// Works in three steps: snapshot the dirty parts under mutex_, write them under flushMutex_, then
// take mutex_ again to re-mark failures or release memory. True means that nothing was left to
// write or that no write failed.
bool NvmeDrive::FlushNow() {
  std::string folder, stateText;
  bool state = false;
  std::vector<std::pair<std::string, std::shared_ptr<const std::vector<uint8_t>>>> blobs;
  std::vector<std::pair<std::string, std::shared_ptr<const BlobMaker>>> made;
  uint64_t seq = 0;
  {
    std::lock_guard lock(mutex_);
    if (folder_.empty() || (!stateDirty_ && dirtyBlobs_.empty())) return true;
    folder = folder_;
    if (stateDirty_) {
      stateText = state_.Text();
      state = true;
      // The marks are cleared together with the snapshot, so a change made during the writing
      // marks the drive afresh and is not lost.
      stateDirty_ = false;
    }
    // Only shared pointers are copied here. The bytes behind them are const, and a later SaveBlob
    // puts a new pointer in the map, so the writer can read them without the lock.
    for (const std::string& n : dirtyBlobs_)
      if (auto it = blobs_.find(n); it != blobs_.end()) blobs.emplace_back(n, it->second);
      else if (auto m = makers_.find(n); m != makers_.end()) made.emplace_back(n, m->second);
    dirtyBlobs_.clear();
    // Numbered under the same lock as the snapshot, so a higher number means a later state.
    seq = ++flushSeq_;
  }
  // Written without the drive's lock: its requests go on meanwhile. A file already holding a
  // later snapshot (another flush overtook this one) is left as it is.
  bool stateFailed = false;
  std::vector<std::string> failed;
  {
    std::lock_guard writer(flushMutex_);
    // Suppose flush 5 takes its snapshot, then flush 6 takes a later one and writes first:
    // written_ holds 6, and flush 5 skips the file because 6 > 5. The number is claimed before the
    // write; a retry after a failure comes with a higher one.
    auto newer = [&](const std::string& file) {
      uint64_t& w = written_[file];
      if (w > seq) return false;
      w = seq;
      return true;
    };
    if (state && newer("state.ini")) stateFailed = !WriteFileAtomic(folder + "state.ini", stateText);
    for (const auto& [name, bytes] : blobs)
      if (newer(name) && !WriteFileAtomic(folder + name, bytes->data(), bytes->size())) failed.push_back(name);
    // Made one at a time, each gone once written.
    for (const auto& [name, make] : made)
      if (newer(name)) {
        // The maker runs here, outside the snapshot's lock and possibly on the queue's thread, so
        // whatever it refers to must still be alive then.
        const std::vector<uint8_t> bytes = (*make)();
        if (!WriteFileAtomic(folder + name, bytes.data(), bytes.size())) failed.push_back(name);
      }
  }
  if (stateFailed || !failed.empty()) {
    // flushMutex_ has been released by now. A caller without a save queue arrives holding mutex_
    // and then takes flushMutex_; taking them here in the opposite order could deadlock against
    // it.
    std::lock_guard lock(mutex_);
    stateDirty_ |= stateFailed;
    dirtyBlobs_.insert(failed.begin(), failed.end());
    // Tried again later; once the queue has ended they stay marked for the next flush.
    if (saves_ && !saves_->Stopped()) saves_->Mark(this);
    return false;
  }
  // A large blob once written is read back from its file when asked for: the drive keeps no
  // second copy of what its handler holds anyway.
  std::lock_guard lock(mutex_);
  // An entry is dropped only if it is still the very object that was written and has not been
  // marked again; otherwise the newer content would be lost from memory before it reached the
  // file.
  for (const auto& [name, bytes] : blobs)
    if (auto it = blobs_.find(name);
        bytes->size() >= kKeptBlobBytes && it != blobs_.end() && it->second == bytes && !dirtyBlobs_.count(name))
      blobs_.erase(it);
  for (const auto& [name, make] : made)
    if (auto it = makers_.find(name); it != makers_.end() && it->second == make && !dirtyBlobs_.count(name))
      makers_.erase(it);
  return true;
}

// Ties the drive to its folder and counts a power cycle. An empty folder name succeeds at once and
// leaves the drive in memory, without counting one.
bool NvmeDrive::Open(const std::string& folder, std::string* error) {
  std::lock_guard lock(mutex_);
  folder_ = folder;
  if (folder_.empty()) return true;
  if (folder_.back() != '/') folder_ += '/';
  if (!MakeFolders(folder_)) {
    if (error) *error = "cannot create " + folder_;
    return false;
  }
  bool missing = false;
  const bool loaded = IniText::Load(folder_ + "state.ini", &state_, &missing);
  // Raised where values of state_ are loaded, taken from the station or set by a caller. The
  // rebuild in SaveStateLocked does not raise it.
  stateGeneration_.fetch_add(1, std::memory_order_acq_rel);
  if (loaded) {
    LoadStateLocked();
  } else if (!missing) {
    // A file that exists but cannot be read ends the start here, before SaveStateLocked would mark
    // the constructor's values to be written over it. A missing file is simply a new drive.
    if (error) *error = "cannot read " + folder_ + "state.ini";
    return false;
  }
  // Applied a second time because the constructor did it without the file; now the "Station"
  // section from the file tells which values the drive has already taken.
  ApplyStationValuesLocked();
  if (!media_.Open(folder_, error)) return false;
  ++powerCycles_;
  SaveStateLocked();
  return true;
}

// The handler goes first so that what it stores is part of the state saved next. Flush comes after
// the block so that the files are written without this call holding the lock.
void NvmeDrive::Save() {
  {
    std::lock_guard lock(mutex_);
    if (vendor_) vendor_->Save(*this);
    SaveStateLocked();
    media_.Compact();
  }
  Flush();
}

// Values missing from the file keep what the constructor set. An identity found there wins over
// the one in the station's configuration.
void NvmeDrive::LoadStateLocked() {
  const IniText& s = state_;
  serial_ = s.Value("Identity", "Serial", serial_);
  model_ = s.Value("Identity", "Model", model_);
  firmware_ = s.Value("Identity", "Firmware", firmware_);
  // Clamped because the number indexes slotRevision_, which is used from 1 to 7: a stored 0
  // becomes 1, a stored 9 becomes 7.
  activeSlot_ = uint8_t(std::clamp<uint64_t>(ToNumber(s.Value("Firmware", "ActiveSlot"), 1), 1, 7));
  for (int i = 1; i <= 7; ++i)
    slotRevision_[i] = s.Value("Firmware", "Slot" + std::to_string(i), slotRevision_[i]);
  // The section replaces the default namespace even if it lists none, so a drive whose namespaces
  // were all deleted comes back empty. An entry "NS1 = 1000215216 1 0" reads as blocks, attached,
  // slc; "Count" fails the NS test and is skipped.
  if (s.Find("Namespaces")) {
    namespaces_.clear();
    for (const auto& e : s.Find("Namespaces")->entries) {
      if (e.key.size() < 3 || !SameText(e.key.substr(0, 2), "NS")) continue;
      uint64_t id = ToNumber(e.key.substr(2), 0);
      std::vector<std::string> f = SplitText(e.value, " ");
      if (id < 1 || id > kMaxNamespaces || f.size() < 3) continue;
      namespaces_[uint32_t(id)] = {ToNumber(f[0], 0), f[1] == "1", f[2] == "1"};
    }
  }
  // The key holds the feature number in hexadecimal as SaveStateLocked writes it, so "F0A" is
  // looked up as 0x0A, feature 10.
  if (const IniText::Section* f = s.Find("Features"))
    for (const auto& e : f->entries)
      if (e.key.size() > 1) features_[uint32_t(ToNumber("0x" + e.key.substr(1), 0))] = uint32_t(ToNumber(e.value, 0));
  blocksRead_ = ToNumber(s.Value("Smart", "BlocksRead"), 0);
  blocksWritten_ = ToNumber(s.Value("Smart", "BlocksWritten"), 0);
  readCommands_ = ToNumber(s.Value("Smart", "ReadCommands"), 0);
  writeCommands_ = ToNumber(s.Value("Smart", "WriteCommands"), 0);
  powerCycles_ = ToNumber(s.Value("Smart", "PowerCycles"), 0);
  powerOnHours_ = ToNumber(s.Value("Smart", "PowerOnHours"), 0);
  unsafeShutdowns_ = ToNumber(s.Value("Smart", "UnsafeShutdowns"), 0);
}

// Station.ini's "Vendor.<key>" values go into the drive's state when they are new to it, so a
// value the controller consumed (ExtraBadBlocks) is not given again at every start; the value
// last taken is kept in section "Station".
void NvmeDrive::ApplyStationValuesLocked() {
  stateGeneration_.fetch_add(1, std::memory_order_acq_rel);
  for (const auto& [key, value] : config_.vendorState) {
    const std::string* taken = state_.Get("Station", "Vendor." + key);
    // Example: ExtraBadBlocks = 5 was taken and the controller has since set it to 0. The copy in
    // "Station" still says 5, so the 0 stays; a change to 6 in Station.ini would be taken.
    if (taken && *taken == value) continue;
    state_.Set("Vendor", key, value);
    state_.Set("Station", "Vendor." + key, value);
  }
}

void NvmeDrive::ClearSmart() {
  std::lock_guard lock(mutex_);
  blocksRead_ = blocksWritten_ = readCommands_ = writeCommands_ = 0;
  powerCycles_ = powerOnHours_ = unsafeShutdowns_ = 0;
  SaveStateLocked();
}

// Brings state_ up to date from the members and marks it for saving. Io counts blocks and commands
// without calling this, so those counters reach the file with the next change that does.
void NvmeDrive::SaveStateLocked() {
  IniText& s = state_;
  s.Set("Identity", "Serial", serial_);
  s.Set("Identity", "Model", model_);
  s.Set("Identity", "Firmware", firmware_);
  s.Set("Firmware", "ActiveSlot", std::to_string(activeSlot_));
  for (int i = 1; i <= 7; ++i) s.Set("Firmware", "Slot" + std::to_string(i), slotRevision_[i]);
  // Set can add or replace but not remove, so the two lists are rebuilt in a fresh text. Copied
  // along, the NS2 line of a deleted namespace would bring it back at the next load.
  IniText fresh;
  for (const auto& sec : s.Sections())
    if (!SameText(sec.name, "Namespaces") && !SameText(sec.name, "Features"))
      for (const auto& e : sec.entries) fresh.Set(sec.name, e.key, e.value);
  // Keeps the section present when there are no namespaces; without it LoadStateLocked would fall
  // back to the default namespace 1.
  fresh.Set("Namespaces", "Count", std::to_string(namespaces_.size()));
  for (const auto& [id, ns] : namespaces_)
    fresh.Set("Namespaces", "NS" + std::to_string(id),
              std::to_string(ns.blocks) + " " + (ns.attached ? "1" : "0") + " " + (ns.slc ? "1" : "0"));
  for (const auto& [id, v] : features_) {
    char key[16];
    std::snprintf(key, sizeof key, "F%02X", id);
    fresh.Set("Features", key, std::to_string(v));
  }
  fresh.Set("Smart", "BlocksRead", std::to_string(blocksRead_));
  fresh.Set("Smart", "BlocksWritten", std::to_string(blocksWritten_));
  fresh.Set("Smart", "ReadCommands", std::to_string(readCommands_));
  fresh.Set("Smart", "WriteCommands", std::to_string(writeCommands_));
  fresh.Set("Smart", "PowerCycles", std::to_string(powerCycles_));
  fresh.Set("Smart", "PowerOnHours", std::to_string(powerOnHours_));
  fresh.Set("Smart", "UnsafeShutdowns", std::to_string(unsafeShutdowns_));
  state_ = fresh;
  MarkLocked(nullptr);
}

// An empty result means the name is refused. In a drive without a folder a good name still gives a
// non-empty path, so callers can use this as the name check alone.
std::string NvmeDrive::BlobPath(const std::string& name) const {
  // Blob names are the handler's own constants; refuse anything that leaves the folder.
  if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
      name[0] == '.')
    return {};
  return folder_ + name;
}

std::string NvmeDrive::StateValue(const std::string& key, const std::string& section) const {
  std::lock_guard lock(mutex_);
  return state_.Value(section, key);
}

void NvmeDrive::SetStateValue(const std::string& key, const std::string& value,
                              const std::string& section) {
  std::lock_guard lock(mutex_);
  // An unchanged value is no change of the drive's state: nothing to save.
  if (const std::string* now = state_.Get(section, key); now && *now == value) return;
  state_.Set(section, key, value);
  stateGeneration_.fetch_add(1, std::memory_order_acq_rel);
  SaveStateLocked();
}

bool NvmeDrive::SaveBlob(const std::string& name, const std::vector<uint8_t>& bytes) {
  return SaveBlob(name, std::make_shared<const std::vector<uint8_t>>(bytes));
}

bool NvmeDrive::SaveBlob(const std::string& name, std::shared_ptr<const std::vector<uint8_t>> bytes) {
  std::lock_guard lock(mutex_);
  std::string path = BlobPath(name);
  if (path.empty() || !bytes) return false;
  // Compares with the copy in memory only; a large blob already written and released is written
  // again even if equal.
  if (auto it = blobs_.find(name); it != blobs_.end() && *it->second == *bytes) return true;  // unchanged
  // A name is held either as bytes or as a maker, not both: each kind of save removes the other,
  // and LoadBlob caches bytes only when there is no maker.
  makers_.erase(name);
  blobs_[name] = std::move(bytes);
  if (folder_.empty()) return true;
  return MarkLocked(&name);
}

// Stores a function instead of the bytes, so a large blob need not be held until the flush. The
// function may run several times, once per LoadBlob before the flush and again for the file.
bool NvmeDrive::SaveBlobMade(const std::string& name, BlobMaker make) {
  std::lock_guard lock(mutex_);
  if (BlobPath(name).empty() || !make) return false;
  if (folder_.empty()) return SaveBlob(name, make());  // no file: the bytes are the only copy
  blobs_.erase(name);
  makers_[name] = std::make_shared<const BlobMaker>(std::move(make));
  return MarkLocked(&name);
}

bool NvmeDrive::LoadBlob(const std::string& name, std::vector<uint8_t>* bytes) const {
  std::shared_ptr<const std::vector<uint8_t>> b = LoadBlob(name);
  if (!b) return false;
  *bytes = *b;
  return true;
}

// Searches the bytes in memory, then the maker, then the file, so an unsaved change is seen before
// the older file. Null means a refused name or no such blob.
std::shared_ptr<const std::vector<uint8_t>> NvmeDrive::LoadBlob(const std::string& name) const {
  std::lock_guard lock(mutex_);
  std::string path = BlobPath(name);
  if (path.empty()) return nullptr;
  if (auto it = blobs_.find(name); it != blobs_.end()) return it->second;
  if (auto m = makers_.find(name); m != makers_.end()) return std::make_shared<const std::vector<uint8_t>>((*m->second)());
  std::string text;
  if (folder_.empty() || !ReadWholeFile(path, &text)) return nullptr;
  auto b = std::make_shared<const std::vector<uint8_t>>(text.begin(), text.end());
  if (b->size() < kKeptBlobBytes) blobs_[name] = b;
  return b;
}

// Commands call the handler with mutex_ held, so another thread's swap waits until the running
// command is done. A null handler is allowed; its uses in this class test for it.
void NvmeDrive::SetVendorHandler(std::unique_ptr<VendorCommandHandler> handler) {
  std::lock_guard lock(mutex_);
  vendor_ = std::move(handler);
}

void NvmeDrive::SetPowered(bool on) {
  std::lock_guard lock(mutex_);
  // Setting the current state again does nothing, so repeated calls do not count extra power
  // cycles or lose a partly downloaded image.
  if (on == powered_) return;
  powered_ = on;
  download_.clear();
  if (on) {
    ++powerCycles_;
    // Before the save, so that what the handler changes at power-on goes into the same save.
    if (vendor_) vendor_->PowerOn(*this);
    SaveStateLocked();
  }
}
void NvmeDrive::Drop() {
  std::lock_guard lock(mutex_);
  // SetPowered does not clear this: a dropped drive stays gone through a power cycle.
  dropped_ = true;
}

std::string NvmeDrive::Serial() const {
  std::lock_guard lock(mutex_);
  return serial_;
}
std::string NvmeDrive::Model() const {
  std::lock_guard lock(mutex_);
  return model_;
}
std::string NvmeDrive::FirmwareRevision() const {
  std::lock_guard lock(mutex_);
  return firmware_;
}
void NvmeDrive::SetIdentity(const std::string& serial, const std::string& model,
                            const std::string& firmware) {
  std::lock_guard lock(mutex_);
  // Cut to the 20, 40 and 8 characters that Identify Controller has room for; an empty argument
  // keeps the present value.
  if (!serial.empty()) serial_ = serial.substr(0, 20);
  if (!model.empty()) model_ = model.substr(0, 40);
  if (!firmware.empty()) firmware_ = firmware.substr(0, 8);
  SaveStateLocked();
}

uint64_t NvmeDrive::VisibleBlocks() const {
  std::lock_guard lock(mutex_);
  auto it = namespaces_.find(1);
  return it != namespaces_.end() && it->second.attached ? it->second.blocks : 0;
}

// Runs without holding mutex_, so a command that hangs or is delayed does not hold up others on
// the same drive. Hang, Delay and Drop are used up here; a Status or Corrupt rule goes back for
// Execute to carry out.
FaultRule NvmeDrive::ApplyFault(const CommandKey& key, const ExecContext& ctx,
                                TransportError* error) {
  *error = TransportError::None;
  if (!Present()) {
    *error = TransportError::Gone;
    return {};
  }
  FaultRule r = faults_.Check(key);
  auto waited = [&](WaitOutcome w) {
    if (w == WaitOutcome::Cancelled) *error = TransportError::Cancelled;
    if (w == WaitOutcome::TimedOut) *error = TransportError::TimedOut;
  };
  switch (r.action) {
    case FaultAction::Hang:
      waited(WaitInContext(ctx, std::chrono::milliseconds(0), true));
      return {};
    case FaultAction::Delay:
      delayedCommands_.fetch_add(1, std::memory_order_relaxed);
      waited(WaitInContext(ctx, std::chrono::milliseconds(r.delayMs), false));
      return {};
    case FaultAction::Drop:
      Drop();
      *error = TransportError::Gone;
      return {};
    default:
      return r;
  }
}

// The low two opcode bits give the transfer direction in NVMe: bit 0 for data to the drive, bit 1
// for data from it. So 0x01 writes, while 0x06 and 0xC2 read; the buffer handling below relies on
// that.
NvmeOutcome NvmeDrive::Execute(NvmeQueue queue, const NvmeSqe& cmd, uint8_t* data,
                               uint32_t length, const ExecContext& ctx) {
  NvmeOutcome out;
  const uint8_t op = cmd.Opcode();
  FaultRule f;
  if (!faults_.Empty()) {
    CommandKey key;
    key.kind = queue == NvmeQueue::Io ? CommandKind::Io
                                      : (op >= 0xC0 ? CommandKind::Vendor : CommandKind::Admin);
    key.code = op;
    // The subcode is the low byte of dword 12, so a rule for vendor:C2/90 matches opcode C2 with
    // 0x90 there.
    key.sub = int(cmd.dw[12] & 0xFF);
    key.dw14 = cmd.dw[14];
    f = ApplyFault(key, ctx, &out.error);
    if (!out.Carried()) return out;
    if (f.action == FaultAction::Status) {
      if ((op & 2) && data) std::memset(data, 0, length);
      out.cqe.SetStatus(f.statusType, f.statusCode);
      return out;
    }
  }
  // Last chance to cancel: ctx is not handed on to Run, so a command that has started runs to its
  // end.
  if (ctx.cancel && ctx.cancel->IsCancelled()) {
    out.error = TransportError::Cancelled;
    return out;
  }
  std::lock_guard lock(mutex_);
  // Checked under the lock because the drive may have been switched off or dropped during a
  // fault's wait, and because ApplyFault is skipped altogether when there are no rules.
  if (!powered_.load(std::memory_order_relaxed) || dropped_.load(std::memory_order_relaxed)) {
    out.error = TransportError::Gone;
    return out;
  }
  // Handlers write only what is not zero and rely on this: an inactive namespace or an absent
  // security reply is answered by returning without touching the buffer.
  if ((op & 2) && data) std::memset(data, 0, length);
  // A corrupt rule on a write: the drive takes a copy with one byte flipped.
  std::vector<uint8_t> spoilt;
  // The flip is made in a copy so that the caller's buffer stays as it was; the copy is declared
  // outside the block because Run reads it.
  if ((op & 1) && data && length && f.action == FaultAction::Corrupt) {
    spoilt.assign(data, data + length);
    CorruptData(f, spoilt.data(), length);
    data = spoilt.data();
  }
  out = Run(queue, cmd, data, length);
  // A corrupt rule spoils what a completed read brought back (the production firmware's
  // "done" 7/C0 completes too).
  const uint8_t type = out.cqe.StatusType(), code = out.cqe.StatusCode();
  if ((op & 2) && ((type == 0 && code == 0) || (type == 7 && code == 0xC0))) CorruptData(f, data, length);
  return out;
}

NvmeOutcome NvmeDrive::Run(NvmeQueue queue, const NvmeSqe& cmd, uint8_t* data, uint32_t length) {
  NvmeOutcome out;
  if (queue == NvmeQueue::Admin)
    Admin(cmd, data, length, &out.cqe);
  else
    Io(cmd, data, length, &out.cqe);
  return out;
}

void NvmeDrive::Admin(const NvmeSqe& c, uint8_t* data, uint32_t length, NvmeCqe* q) {
  uint8_t op = c.Opcode();
  if (op >= 0xC0) {
    // The handler returns true when it took the command and then owns the completion entry. False,
    // or having no handler, becomes invalid opcode.
    if (!vendor_ || !vendor_->AdminCommand(*this, c, data, length, q)) Fail(q, 0, kScInvalidOpcode);
    return;
  }
  switch (op) {
    case 0x02: GetLogPage(c, data, length, q); return;
    case 0x06: Identify(c, data, length, q); return;
    case 0x09:  // Set Features
      features_[c.dw[10] & 0xFF] = c.dw[11];
      q->dw[0] = c.dw[11];
      SaveStateLocked();
      return;
    case 0x0A: {  // Get Features
      uint32_t fid = c.dw[10] & 0xFF;
      auto it = features_.find(fid);
      // A feature that was not set reads 0, except number of queues (07): both halves count from
      // zero, so 001F001F stands for 32 submission and 32 completion queues.
      q->dw[0] = it != features_.end() ? it->second : (fid == 0x07 ? 0x001F001Fu : 0);
      return;
    }
    case 0x0D: NamespaceManagement(c, data, length, q); return;
    case 0x10: FirmwareCommit(c, q); return;
    case 0x11: FirmwareDownload(c, data, length, q); return;
    case 0x15: NamespaceAttachment(c, data, length, q); return;
    case 0x80: Format(c, q); return;
    case 0x81:
    case 0x82: Security(c, data, length, q); return;
    default: Fail(q, 0, kScInvalidOpcode); return;
  }
}

void NvmeDrive::Identify(const NvmeSqe& c, uint8_t* d, uint32_t length, NvmeCqe* q) {
  if (!d || length < 4096) return Fail(q, 0, kScInvalidField);
  uint8_t cns = uint8_t(c.dw[10] & 0xFF);
  uint32_t nsid = c.Nsid();
  switch (cns) {
    case 0x00: {  // namespace
      // The broadcast id asks for what namespaces have in common, here just the 512-byte format.
      // It is handled before the range check, which would refuse it.
      if (nsid == kAllNamespaces) {
        d[25] = 0;
        d[130] = 9;
        return;
      }
      auto it = namespaces_.find(nsid);
      if (nsid == 0 || nsid > kMaxNamespaces) return Fail(q, 0, kScInvalidNamespace);
      if (it == namespaces_.end() || !it->second.attached) return;  // inactive: zeros
      const Namespace& ns = it->second;
      PutLe64(d + 0, ns.blocks);
      PutLe64(d + 8, ns.blocks);
      PutLe64(d + 16, ns.blocks);
      d[24] = 0;     // NSFEAT
      d[25] = 0;     // one LBA format
      d[26] = 0;     // format 0 in use
      PutLe64(d + 48, ns.blocks * 512);  // NVMCAP (low 8 of 16 bytes)
      // EUI-64 from the serial and namespace, stable for the drive.
      uint64_t eui = Fnv1a(serial_.data(), serial_.size(), 0xCBF29CE484222325ull + nsid);
      for (int i = 0; i < 8; ++i) d[120 + i] = uint8_t(eui >> (56 - 8 * i));
      d[120] = 0x00, d[121] = 0x1F, d[122] = 0xAB;  // our own organisation prefix
      d[130] = 9;   // LBA format 0: 512-byte data
      d[1024] = ns.slc ? 1 : 0;
      // The handler comes last in both structures so that it can overwrite standard fields as well
      // as fill in its own.
      if (vendor_) vendor_->IdentifyNamespace(*this, nsid, d);
      return;
    }
    case 0x01: {  // controller
      PutLe16(d + 0, kPciVendor);
      PutLe16(d + 2, kPciVendor);
      PutPadded(d + 4, 20, serial_);
      PutPadded(d + 24, 40, model_);
      PutPadded(d + 64, 8, firmware_);
      d[72] = 6;                // recommended arbitration burst
      // The same prefix as in the EUI-64, with the bytes reversed because this field is
      // little-endian.
      d[73] = 0xAB, d[74] = 0x1F, d[75] = 0x00;  // IEEE OUI
      // The limit is a power of two in units of the 4 KiB minimum page: 2^5 * 4 KiB = 128 KiB.
      d[77] = 5;                // MDTS: 128 KiB
      PutLe16(d + 78, 0);       // controller id 0
      PutLe32(d + 80, 0x00010400);
      PutLe16(d + 256, 0x000F);  // security, format, firmware, namespace management
      d[258] = 3;
      d[259] = 3;
      d[260] = 0x1E;  // 7 slots, slot 1 writable, activation without reset
      d[261] = 0x03;
      d[262] = 63;
      d[263] = 4;  // power states
      PutLe16(d + 266, 0x157);
      PutLe16(d + 268, 0x15F);
      uint64_t total = config_.blocks * 512, used = AllocatedBlocksLocked() * 512;
      PutLe64(d + 280, total);
      // Namespaces loaded from the state file can exceed a capacity that was since reduced in
      // Station.ini; without the min the unsigned difference would wrap to a huge free space.
      PutLe64(d + 296, total - std::min(total, used));
      // Entry sizes as powers of two, smallest and largest alike: 2^6 = 64 bytes for NvmeSqe, and
      // below 2^4 = 16 bytes for NvmeCqe.
      d[512] = 0x66;
      d[513] = 0x44;
      PutLe32(d + 516, kMaxNamespaces);
      PutLe16(d + 520, 0x001F);
      d[525] = 1;
      static constexpr char kNqn[] = "nqn.2024-01.sim.fabkit:";
      std::memcpy(d + 768, kNqn, sizeof kNqn - 1);
      // The field has 256 bytes; the limit of 255 leaves a zero at the end. sizeof counts the
      // literal's own terminator, hence the - 1.
      std::memcpy(d + 768 + sizeof kNqn - 1, serial_.data(), std::min<size_t>(serial_.size(), 255 - (sizeof kNqn - 1)));
      // Five descriptors of 32 bytes, matching the zero-based 4 in byte 263. Maximum power is in
      // hundredths of a watt: 900 for state 0 down to 300 for state 4.
      for (int ps = 0; ps <= 4; ++ps) PutLe16(d + 2048 + 32 * ps, uint16_t(900 - 150 * ps));
      if (vendor_) vendor_->IdentifyController(*this, d);
      return;
    }
    case 0x02:
    case 0x10: {  // active / allocated namespace ids above nsid
      int k = 0;
      // nsid is exclusive: 0 lists from namespace 1, 1 from namespace 2. k advances only for
      // listed ids, so there are no gaps before the zeros that end the list.
      for (const auto& [id, ns] : namespaces_)
        if (id > nsid && (cns == 0x10 || ns.attached)) PutLe32(d + 4 * k++, id);
      return;
    }
    case 0x11: {  // allocated namespace, attached or not
      auto it = namespaces_.find(nsid);
      if (it == namespaces_.end()) return;
      PutLe64(d + 0, it->second.blocks);
      PutLe64(d + 8, it->second.blocks);
      d[130] = 9;
      return;
    }
    case 0x12:
    case 0x13:  // controller lists: controller 0
      PutLe16(d + 0, 1);
      PutLe16(d + 2, 0);
      return;
    default:
      return Fail(q, 0, kScInvalidField);
  }
}

void NvmeDrive::GetLogPage(const NvmeSqe& c, uint8_t* d, uint32_t length, NvmeCqe* q) {
  uint8_t lid = uint8_t(c.dw[10] & 0xFF);
  // The dword count is split over two registers and counts from zero: dw10 = 0x007F0002 with dw11
  // = 0 asks for 0x7F + 1 = 128 dwords, 512 bytes of page 02.
  uint64_t dwords = ((uint64_t(c.dw[11] & 0xFFFF) << 16) | (c.dw[10] >> 16)) + 1;
  if (!d || dwords * 4 > length) return Fail(q, 0, kScInvalidField);
  uint32_t n = uint32_t(dwords * 4);
  // Pages of up to 4 KiB are built on the stack (SMART is read often).
  alignas(64) uint8_t small[4096];
  std::vector<uint8_t> large;
  // At least 512 bytes, so the standard pages can be built whole even when the host asks for
  // fewer; a request for 16 bytes still gets just 16 copied.
  const size_t pageSize = std::max<uint32_t>(n, 512);
  uint8_t* page = small;
  if (pageSize > sizeof small) {
    large.assign(pageSize, 0);
    page = large.data();
  } else {
    std::memset(small, 0, pageSize);
  }
  switch (lid) {
    case 0x01:  // error information: empty
      break;
    case 0x02: {  // SMART / health
      uint8_t* p = page;
      PutLe16(p + 1, 0x13A);  // 41 degrees C
      p[3] = 100;
      p[4] = 10;
      p[5] = 0;
      auto put128 = [&](size_t at, uint64_t v) { PutLe64(p + at, v); };
      // Data units are thousands of 512-byte blocks, rounded up: 1 block reports 1, 1001 blocks
      // report 2.
      put128(32, (blocksRead_ + 999) / 1000);
      put128(48, (blocksWritten_ + 999) / 1000);
      put128(64, readCommands_);
      put128(80, writeCommands_);
      put128(112, powerCycles_);
      put128(128, powerOnHours_);
      put128(144, unsafeShutdowns_);
      break;
    }
    case 0x03: {  // firmware slots
      page[0] = activeSlot_;
      for (int i = 1; i <= 7; ++i) PutPadded(page + 8 * i, 8, slotRevision_[i]);
      // A slot without firmware must read as zero bytes, so the padding is cleared again.
      for (int i = 1; i <= 7; ++i)
        if (slotRevision_[i].empty()) std::memset(page + 8 * i, 0, 8);
      break;
    }
    default:
      if (lid >= 0xC0 && vendor_ && vendor_->LogPage(*this, lid, c.Nsid(), page, n)) break;
      return Fail(q, 1, kScInvalidLogPage);
  }
  uint64_t offset = uint64_t(c.dw[13]) << 32 | c.dw[12];
  if (offset >= pageSize) return;
  std::memcpy(d, page + offset, std::min<size_t>(n, pageSize - offset));
}

// Size and offset come in dwords, the size counted from zero: dw10 = 0x3FF and dw11 = 0x400 put
// 4096 bytes at offset 4096. A piece at offset 0 starts a new image, so it has to come first; gaps
// between pieces are zeros.
void NvmeDrive::FirmwareDownload(const NvmeSqe& c, const uint8_t* data, uint32_t length,
                                 NvmeCqe* q) {
  uint64_t bytes = (uint64_t(c.dw[10]) + 1) * 4, offset = uint64_t(c.dw[11]) * 4;
  if (!data || bytes > length || offset + bytes > kMaxFirmwareImage)
    return Fail(q, 0, kScInvalidField);
  if (offset == 0) download_.clear();
  if (download_.size() < offset + bytes) download_.resize(offset + bytes);
  std::memcpy(download_.data() + offset, data, bytes);
}

// dw10 = 0x0A means slot 2, action 1. Action 0 only stores the image, 1 and 3 store and activate
// it, 2 activates what the slot already holds. Activation takes effect at once, without waiting
// for a reset.
void NvmeDrive::FirmwareCommit(const NvmeSqe& c, NvmeCqe* q) {
  uint8_t slot = uint8_t(c.dw[10] & 7), action = uint8_t((c.dw[10] >> 3) & 7);
  // Slot 0 leaves the choice to the drive, which picks one other than the active slot.
  if (slot == 0) slot = activeSlot_ == 1 ? 2 : 1;
  if (action > 3) return Fail(q, 0, kScInvalidField);
  if (action != 2) {  // the slot takes the downloaded image
    if (download_.empty()) return Fail(q, 1, kScInvalidFirmwareImage);
    std::string rev;
    // A refused image stays in the download buffer.
    if (vendor_ && !vendor_->CommitImage(*this, download_, &rev)) return Fail(q, 1, kScInvalidFirmwareImage);
    // When the handler names no revision, the slot keeps its former one, or takes the running
    // firmware's if it had none.
    if (rev.empty()) rev = slotRevision_[slot].empty() ? firmware_ : slotRevision_[slot];
    slotRevision_[slot] = rev.substr(0, 8);
    SaveBlob("firmware-slot" + std::to_string(slot) + ".bin", download_);
    download_.clear();
  } else if (slotRevision_[slot].empty()) {
    return Fail(q, 1, kScInvalidFirmwareSlot);
  }
  if (action == 1 || action == 2 || action == 3) {
    activeSlot_ = slot;
    firmware_ = slotRevision_[slot];
  }
  SaveStateLocked();
}

void NvmeDrive::Format(const NvmeSqe& c, NvmeCqe* q) {
  if ((c.dw[10] & 0xF) != 0) return Fail(q, 1, kScInvalidFormat);
  uint32_t nsid = c.Nsid();
  if (nsid == kAllNamespaces) {
    // The broadcast form erases detached namespaces as well, while a single one must be attached.
    // Format changes only the media, so no state is saved.
    for (auto& [id, ns] : namespaces_) TrimNamespaceLocked(id);
    return;
  }
  auto it = namespaces_.find(nsid);
  if (it == namespaces_.end() || !it->second.attached) return Fail(q, 0, kScInvalidNamespace);
  TrimNamespaceLocked(nsid);
}

void NvmeDrive::Security(const NvmeSqe& c, uint8_t* data, uint32_t length, NvmeCqe* q) {
  uint8_t secp = uint8_t(c.dw[10] >> 24);
  uint16_t spsp = uint16_t(c.dw[10] >> 8);
  uint32_t len = c.dw[11];
  if (len > length || (len && !data)) return Fail(q, 0, kScInvalidField);
  char name[40];
  // One blob per protocol and specific field: dw10 = 0x01000100 gives security-01-0001.bin. Being
  // a blob, the answer outlasts a restart when the drive has a folder.
  std::snprintf(name, sizeof name, "security-%02X-%04X.bin", secp, spsp);
  if (c.Opcode() == 0x81) {  // send: kept as the drive's answer to the next receive
    if (secp != 0x01 && secp != 0x02 && secp != 0xEA) return Fail(q, 0, kScInvalidField);
    std::vector<uint8_t> reply;
    if (vendor_ && vendor_->SecurityReply(*this, secp, spsp, data, len, &reply)) SaveBlob(name, reply);
    else SaveBlob(name, std::vector<uint8_t>(data, data + len));
    return;
  }
  if (secp == 0x00) {  // supported protocols
    // An 8-byte header whose last two bytes are the length of the list, high byte first, then the
    // three protocol numbers.
    const uint8_t list[] = {0, 0, 0, 0, 0, 0, 0, 3, 0x00, 0x01, 0x02};
    std::memcpy(data, list, std::min<size_t>(sizeof list, len));
    return;
  }
  if (secp != 0x01 && secp != 0x02 && secp != 0xEA) return Fail(q, 0, kScInvalidField);
  std::vector<uint8_t> blob;
  if (LoadBlob(name, &blob)) std::memcpy(data, blob.data(), std::min<size_t>(blob.size(), len));
}

// Detached namespaces count too: they hold their capacity until they are deleted.
uint64_t NvmeDrive::AllocatedBlocksLocked() const {
  uint64_t n = 0;
  for (const auto& [id, ns] : namespaces_) n += ns.blocks;
  return n;
}

void NvmeDrive::TrimNamespaceLocked(uint32_t nsid) { media_.Trim(MediaKey(nsid, 0), kLbaSpace); }

void NvmeDrive::NamespaceManagement(const NvmeSqe& c, const uint8_t* data, uint32_t length,
                                    NvmeCqe* q) {
  uint32_t sel = c.dw[10] & 0xF;
  if (sel == 0) {  // create
    if (!data || length < 4096) return Fail(q, 0, kScInvalidField);
    uint64_t nsze = Le64(data), ncap = Le64(data + 8);
    if (nsze == 0 || ncap > nsze || data[26] != 0) return Fail(q, 0, kScInvalidField);
    if (AllocatedBlocksLocked() + nsze > config_.blocks)
      return Fail(q, 1, kScNamespaceInsufficientCapacity);
    // Takes the lowest free id, so the id of a deleted namespace is used again; the trim below
    // keeps old blocks under that id from showing up. The new namespace is detached, and Io
    // refuses it until it is attached.
    uint32_t id = 1;
    while (id <= kMaxNamespaces && namespaces_.count(id)) ++id;
    if (id > kMaxNamespaces) return Fail(q, 1, kScNamespaceIdUnavailable);
    namespaces_[id] = {nsze, false, data[1024] == 1};
    TrimNamespaceLocked(id);
    q->dw[0] = id;
  } else if (sel == 1) {  // delete
    uint32_t nsid = c.Nsid();
    if (nsid == kAllNamespaces) {
      for (auto& [id, ns] : namespaces_) TrimNamespaceLocked(id);
      namespaces_.clear();
    } else {
      if (!namespaces_.count(nsid)) return Fail(q, 0, kScInvalidNamespace);
      TrimNamespaceLocked(nsid);
      namespaces_.erase(nsid);
    }
  } else {
    return Fail(q, 0, kScInvalidField);
  }
  SaveStateLocked();
}

void NvmeDrive::NamespaceAttachment(const NvmeSqe& c, const uint8_t* data, uint32_t length,
                                    NvmeCqe* q) {
  uint32_t sel = c.dw[10] & 0xF;
  if (!data || length < 4096 || sel > 1) return Fail(q, 0, kScInvalidField);
  uint16_t count = Le16(data);
  bool listsUs = false;
  // The list is a 16-bit count followed by 16-bit controller ids. 2047 of them end exactly at byte
  // 4096, so a larger count cannot read past the checked buffer. This drive is controller 0.
  for (uint16_t i = 0; i < count && i < 2047; ++i) listsUs |= Le16(data + 2 + 2 * i) == 0;
  if (!listsUs) return Fail(q, 1, kScControllerListInvalid);
  auto it = namespaces_.find(c.Nsid());
  if (it == namespaces_.end()) return Fail(q, 0, kScInvalidNamespace);
  if (sel == 0 && it->second.attached) return Fail(q, 1, kScNamespaceAlreadyAttached);
  if (sel == 1 && !it->second.attached) return Fail(q, 1, kScNamespaceNotAttached);
  it->second.attached = sel == 0;
  SaveStateLocked();
}

void NvmeDrive::Io(const NvmeSqe& c, uint8_t* data, uint32_t length, NvmeCqe* q) {
  uint8_t op = c.Opcode();
  if (op == 0x00) return;  // flush
  auto it = namespaces_.find(c.Nsid());
  if (it == namespaces_.end() || !it->second.attached) return Fail(q, 0, kScInvalidNamespace);
  uint64_t slba = uint64_t(c.dw[11]) << 32 | c.dw[10];
  uint32_t nlb = (c.dw[12] & 0xFFFF) + 1;
  // Ahead of the range check, because this command's dwords 10 to 12 do not hold a block range.
  if (op == 0x09) return;  // dataset management: hints only
  // The range may end exactly at the last block: with 1000 blocks, 8 blocks at 992 pass and at 993
  // fail. The second test catches a start so high that the sum wraps.
  if (slba + nlb > it->second.blocks || slba + nlb < slba) return Fail(q, 0, kScLbaOutOfRange);
  switch (op) {
    case 0x01:  // write
      if (!data || length < uint64_t(nlb) * 512) return Fail(q, 0, kScInvalidField);
      if (!media_.Write(MediaKey(c.Nsid(), slba), nlb, data)) return Fail(q, 0, kScDataTransferError);
      blocksWritten_ += nlb;
      ++writeCommands_;
      return;
    case 0x02:  // read
      if (!data || length < uint64_t(nlb) * 512) return Fail(q, 0, kScInvalidField);
      media_.Read(MediaKey(c.Nsid(), slba), nlb, data);
      blocksRead_ += nlb;
      ++readCommands_;
      return;
    case 0x08:  // write zeroes
      media_.Trim(MediaKey(c.Nsid(), slba), nlb);
      return;
    default:
      return Fail(q, 0, kScInvalidOpcode);
  }
}

bool NvmeDrive::ReadBlocks(uint32_t nsid, uint64_t lba, uint32_t count, uint8_t* out) {
  return BlockCommand(0x02, nsid, lba, count, out);
}

bool NvmeDrive::WriteBlocks(uint32_t nsid, uint64_t lba, uint32_t count, const uint8_t* data) {
  return BlockCommand(0x01, nsid, lba, count, const_cast<uint8_t*>(data));  // a write only reads it
}

// One read or write of whole blocks, run as the I/O queue runs it.
bool NvmeDrive::BlockCommand(uint8_t opcode, uint32_t nsid, uint64_t lba, uint32_t count, uint8_t* data) {
  NvmeSqe c;
  c.dw[0] = opcode;
  c.dw[1] = nsid;
  c.dw[10] = uint32_t(lba);
  c.dw[11] = uint32_t(lba >> 32);
  c.dw[12] = count - 1;
  NvmeCqe q;
  std::lock_guard lock(mutex_);
  // Dword 12 holds the count less one in 16 bits, so 0x10000 is the most it can express, and 0
  // would wrap; c is not used before this check.
  if (count == 0 || count > 0x10000) return false;
  Io(c, data, count * 512, &q);
  return q.StatusCode() == 0 && q.StatusType() == 0;
}

}  // namespace sim
