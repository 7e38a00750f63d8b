/*
 * Maps block numbers to stored content and keeps that map on disk as a base file plus a journal of
 * later changes. Open loads the base and replays the journal over it; Write and Trim append
 * records and make the same change to runs_ in memory; Compact writes a new base and empties the
 * journal. Content lives in chunks_, is found again by hash through byHash_, and is referred to by
 * index from runs_. Methods ending in Locked expect mutex_ to be held.
 */
#include "sim/core/MediaStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sim/core/Bytes.h"
#include "sim/core/Persist.h"

namespace sim {
namespace {

constexpr char kBaseMagic[8] = {'S', 'I', 'M', 'M', 'E', 'D', '0', '1'};
constexpr char kJournalMagic[8] = {'S', 'I', 'M', 'J', 'R', 'N', '0', '1'};
constexpr uint8_t kRecChunk = 'C', kRecWrite = 'W', kRecTrim = 'T';

void Put32(std::vector<uint8_t>& v, uint32_t x) {
  size_t at = v.size();
  v.resize(at + 4);
  PutLe32(v.data() + at, x);
}
void Put64(std::vector<uint8_t>& v, uint64_t x) {
  size_t at = v.size();
  v.resize(at + 8);
  PutLe64(v.data() + at, x);
}

bool AllZero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

}  // namespace

MediaStore::~MediaStore() { Close(); }

// An empty folder_ marks a store without files: AppendLocked then succeeds without writing and
// Compact returns at once.
void MediaStore::OpenInMemory() {
  Close();
  std::lock_guard lock(mutex_);
  folder_.clear();
}

bool MediaStore::Open(const std::string& folder, std::string* error) {
  Close();
  std::lock_guard lock(mutex_);
  folder_ = folder;
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
  if (!MakeFolders(folder_)) {
    if (error) *error = "cannot create " + folder_;
    return false;
  }
  if (!LoadBaseLocked(folder_ + "media.dat", error)) return false;
  // Replay needs the base loaded first: it compares generation_, and its records use chunk numbers
  // that continue the base's.
  ReplayJournalLocked(folder_ + "media.journal");
  return true;
}

void MediaStore::Close() {
  std::lock_guard lock(mutex_);
  if (journal_ >= 0) ::close(journal_);
  journal_ = -1;
  runs_.clear();
  chunks_.clear();
  byHash_.clear();
  folder_.clear();
  generation_ = 0;
}

// Layout: magic, generation, chunk count, each chunk as block count and data, run count, 24 bytes
// per run, checksum of all before it. Compact writes this same order, so the two must change
// together.
bool MediaStore::LoadBaseLocked(const std::string& path, std::string* error) {
  std::string bytes;
  if (!ReadWholeFile(path, &bytes)) return true;  // a new drive
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t n = bytes.size(), at = 0;
  auto bad = [&] {
    if (error) *error = "the drive's stored blocks " + path + " are damaged";
    runs_.clear();
    chunks_.clear();
    byHash_.clear();
    return false;
  };
  auto need = [&](size_t k) { return at + k <= n; };
  if (n < 8 + 8 + 8 || std::memcmp(p, kBaseMagic, 8) != 0) return bad();
  if (Fnv1a(p, n - 8) != Le64(p + n - 8)) return bad();
  at = 8;
  generation_ = Le64(p + at);
  at += 8;
  if (!need(4)) return bad();
  uint32_t chunks = Le32(p + at);
  at += 4;
  for (uint32_t i = 0; i < chunks; ++i) {
    if (!need(4)) return bad();
    uint32_t blocks = Le32(p + at);
    at += 4;
    if (!need(size_t(blocks) * kBlock)) return bad();
    auto v = std::make_shared<std::vector<uint8_t>>(p + at, p + at + size_t(blocks) * kBlock);
    at += size_t(blocks) * kBlock;
    uint64_t h = Fnv1a(v->data(), v->size());
    byHash_.emplace(h, uint32_t(chunks_.size()));
    chunks_.push_back({v, h});
  }
  if (!need(8)) return bad();
  uint64_t runs = Le64(p + at);
  at += 8;
  for (uint64_t i = 0; i < runs; ++i) {
    if (!need(24)) return bad();
    uint64_t start = Le64(p + at), count = Le64(p + at + 8);
    uint32_t chunk = Le32(p + at + 16), offset = Le32(p + at + 20);
    at += 24;
    // Read copies without checking again, so a run must lie inside its chunk. In a chunk of 8
    // blocks, offset 6 with count 2 passes and count 3 does not.
    if (chunk >= chunks_.size() || uint64_t(offset) + count > chunks_[chunk].bytes->size() / kBlock)
      return bad();
    runs_[start] = {count, chunk, offset};
  }
  return true;
}

// Applies records up to the first that is cut short, fails its checksum or does not fit, then
// leaves the file open for appending. Nothing behind that point is used, since later records may
// build on the broken one.
void MediaStore::ReplayJournalLocked(const std::string& path) {
  std::string bytes;
  bool have = ReadWholeFile(path, &bytes);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t n = bytes.size(), at = 16, good = 16;
  // A journal of another generation belongs to another base, whose chunk numbers need not fit this
  // one, so it is emptied and not replayed.
  bool current = have && n >= 16 && std::memcmp(p, kJournalMagic, 8) == 0 &&
                 Le64(p + 8) == generation_;
  if (current) {
    // Each record: length (u32), body, checksum of the body (u64).
    while (at + 4 <= n) {
      uint32_t len = Le32(p + at);
      if (len == 0 || at + 4 + len + 8 > n) break;
      const uint8_t* body = p + at + 4;
      if (Fnv1a(body, len) != Le64(body + len)) break;
      if (!ApplyRecordLocked(body, len)) break;
      // A trim body has 17 bytes, so its record takes 4 + 17 + 8 = 29; as the first record it
      // moves good from 16 to 45.
      at += 4 + len + 8;
      good = at;
    }
  }
  // Start the journal over from the last good record (or afresh for a stale one).
  journal_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  // Without a journal the store still opens and reads, but AppendLocked returns false and so Write
  // and Trim report failure.
  if (journal_ < 0) return;
  if (!current) {
    if (::ftruncate(journal_, 0) == 0) {
      uint8_t head[16];
      std::memcpy(head, kJournalMagic, 8);
      PutLe64(head + 8, generation_);
      WriteAll(journal_, head, 16);
    }
  } else if (::ftruncate(journal_, off_t(good)) != 0) {
    ::close(journal_);
    journal_ = -1;
    return;
  }
  ::lseek(journal_, 0, SEEK_END);
}

bool MediaStore::ApplyRecordLocked(const uint8_t* p, size_t n) {
  if (n < 1) return false;
  switch (p[0]) {
    case kRecChunk: {
      if (n < 9) return false;
      uint32_t id = Le32(p + 1), blocks = Le32(p + 5);
      // A chunk's id is its position in chunks_, so the record must carry exactly the next one.
      if (id != chunks_.size() || n != 9 + size_t(blocks) * kBlock) return false;
      auto v = std::make_shared<std::vector<uint8_t>>(p + 9, p + n);
      uint64_t h = Fnv1a(v->data(), v->size());
      byHash_.emplace(h, id);
      chunks_.push_back({v, h});
      return true;
    }
    case kRecWrite: {
      if (n != 25) return false;
      uint64_t start = Le64(p + 1), count = Le64(p + 9);
      uint32_t chunk = Le32(p + 17), offset = Le32(p + 21);
      if (chunk >= chunks_.size() || uint64_t(offset) + count > chunks_[chunk].bytes->size() / kBlock)
        return false;
      CutLocked(start, count);
      runs_[start] = {count, chunk, offset};
      return true;
    }
    case kRecTrim: {
      if (n != 17) return false;
      CutLocked(Le64(p + 1), Le64(p + 9));
      return true;
    }
    default:
      return false;
  }
}

bool MediaStore::AppendLocked(const std::vector<uint8_t>& body) {
  if (folder_.empty()) return true;  // in memory
  if (journal_ < 0) return false;
  std::vector<uint8_t> rec;
  rec.reserve(body.size() + 12);
  Put32(rec, uint32_t(body.size()));
  rec.insert(rec.end(), body.begin(), body.end());
  Put64(rec, Fnv1a(body.data(), body.size()));
  return WriteAll(journal_, rec.data(), rec.size());
}

// Removes blocks a to a + n - 1 from the map, keeping what sticks out on either side. Cutting 4
// blocks at 13 from a run of 10 blocks at 10 with offset 0 leaves 3 blocks at 10 with offset 0 and
// 3 at 17 with offset 7. An end beyond 64 bits is clamped.
void MediaStore::CutLocked(uint64_t a, uint64_t n) {
  if (n == 0) return;
  uint64_t e = a + n < a ? UINT64_MAX : a + n;
  auto it = runs_.upper_bound(a);
  // The run that starts at or before a may reach into the range, and upper_bound alone would pass
  // it by.
  if (it != runs_.begin()) --it;
  while (it != runs_.end() && it->first < e) {
    uint64_t rs = it->first, re = rs + it->second.count;
    if (re <= a) {
      ++it;
      continue;
    }
    Run r = it->second;
    it = runs_.erase(it);
    if (rs < a) runs_[rs] = {a - rs, r.chunk, r.offset};
    if (re > e) runs_[e] = {re - e, r.chunk, uint32_t(r.offset + (e - rs))};
  }
}

uint32_t MediaStore::InternLocked(const uint8_t* data, uint32_t count, bool* added) {
  size_t bytes = size_t(count) * kBlock;
  uint64_t h = Fnv1a(data, bytes);
  auto range = byHash_.equal_range(h);
  for (auto it = range.first; it != range.second; ++it) {
    const auto& v = *chunks_[it->second].bytes;
    // Equal hashes do not prove equal content, so the bytes decide; on a collision both chunks
    // stay in byHash_ under one hash.
    if (v.size() == bytes && std::memcmp(v.data(), data, bytes) == 0) {
      *added = false;
      return it->second;
    }
  }
  uint32_t id = uint32_t(chunks_.size());
  chunks_.push_back({std::make_shared<std::vector<uint8_t>>(data, data + bytes), h});
  byHash_.emplace(h, id);
  *added = true;
  return id;
}

void MediaStore::Read(uint64_t block, uint32_t count, uint8_t* out) const {
  std::memset(out, 0, size_t(count) * kBlock);
  std::lock_guard lock(mutex_);
  uint64_t end = block + count;
  auto it = runs_.upper_bound(block);
  if (it != runs_.begin()) --it;
  for (; it != runs_.end() && it->first < end; ++it) {
    uint64_t rs = it->first, re = rs + it->second.count;
    uint64_t from = std::max(rs, block), to = std::min(re, end);
    if (from >= to) continue;
    // Reading 4 blocks at 12 from a run of 5 blocks at 10 with offset 2 copies blocks 12 to 14
    // from chunk block 4 onwards; block 15 keeps its zeros from the memset.
    const auto& v = *chunks_[it->second.chunk].bytes;
    std::memcpy(out + (from - block) * kBlock, v.data() + (it->second.offset + (from - rs)) * kBlock,
                size_t(to - from) * kBlock);
  }
}

bool MediaStore::Write(uint64_t block, uint32_t count, const uint8_t* data) {
  if (count == 0) return true;
  // Missing runs read as zeros, so zeros are stored by dropping the range. Trim locks the mutex
  // itself, so this must come before the lock below.
  if (AllZero(data, size_t(count) * kBlock)) return Trim(block, count);
  std::lock_guard lock(mutex_);
  bool added = false;
  uint32_t id = InternLocked(data, count, &added);
  bool ok = true;
  // The chunk goes into the journal ahead of the run that uses it, because replay stops at a write
  // record with an unknown chunk.
  if (added) {
    std::vector<uint8_t> rec{kRecChunk};
    Put32(rec, id);
    Put32(rec, count);
    rec.insert(rec.end(), data, data + size_t(count) * kBlock);
    ok = AppendLocked(rec);
  }
  std::vector<uint8_t> rec{kRecWrite};
  Put64(rec, block);
  Put64(rec, count);
  Put32(rec, id);
  Put32(rec, 0);
  // When the chunk record failed, the write record is not tried, as it would name a chunk the
  // journal lacks.
  ok = ok && AppendLocked(rec);
  // Cutting the old runs before entering the new one keeps runs_ free of overlaps.
  CutLocked(block, count);
  runs_[block] = {count, id, 0};
  return ok;
}

// Only the mapping goes; the content stays in chunks_ until Compact finds no run that uses it.
bool MediaStore::Trim(uint64_t block, uint64_t count) {
  std::lock_guard lock(mutex_);
  std::vector<uint8_t> rec{kRecTrim};
  Put64(rec, block);
  Put64(rec, count);
  bool ok = AppendLocked(rec);
  CutLocked(block, count);
  return ok;
}

bool MediaStore::Compact() {
  std::lock_guard lock(mutex_);
  if (folder_.empty()) return true;
  // Keep only the chunks that runs still use, renumbered in order of first use.
  std::vector<int64_t> remap(chunks_.size(), -1);
  std::vector<Chunk> kept;
  // Runs that use chunks 5, 2 and 5 in block order give remap[5] = 0 and remap[2] = 1. A chunk is
  // kept whole even when only part of it is in use.
  for (auto& [start, r] : runs_) {
    if (remap[r.chunk] < 0) {
      remap[r.chunk] = int64_t(kept.size());
      kept.push_back(chunks_[r.chunk]);
    }
  }
  std::vector<uint8_t> out(kBaseMagic, kBaseMagic + 8);
  // The number moves on so that a crash between the rename and the truncation below cannot get the
  // old records replayed over the new base.
  Put64(out, generation_ + 1);
  Put32(out, uint32_t(kept.size()));
  for (const Chunk& c : kept) {
    Put32(out, uint32_t(c.bytes->size() / kBlock));
    out.insert(out.end(), c.bytes->begin(), c.bytes->end());
  }
  Put64(out, runs_.size());
  for (auto& [start, r] : runs_) {
    Put64(out, start);
    Put64(out, r.count);
    Put32(out, uint32_t(remap[r.chunk]));
    Put32(out, r.offset);
  }
  Put64(out, Fnv1a(out.data(), out.size()));
  if (!WriteFileAtomic(folder_ + "media.dat", out.data(), out.size())) return false;
  // The base now holds everything; a journal of the old generation is ignored from here on.
  ++generation_;
  for (auto& [start, r] : runs_) r.chunk = uint32_t(remap[r.chunk]);
  chunks_ = std::move(kept);
  byHash_.clear();
  for (uint32_t i = 0; i < chunks_.size(); ++i) byHash_.emplace(chunks_[i].hash, i);
  if (journal_ >= 0 && ::ftruncate(journal_, 0) == 0) {
    // Truncating does not move the write position; without the seek the header would land behind a
    // gap of zeros.
    uint8_t head[16];
    std::memcpy(head, kJournalMagic, 8);
    PutLe64(head + 8, generation_);
    ::lseek(journal_, 0, SEEK_SET);
    WriteAll(journal_, head, 16);
  }
  return true;
}

// Counts mapped blocks, not room taken: one pattern of 8 blocks written at two separate places
// counts as 16.
uint64_t MediaStore::StoredBlocks() const {
  std::lock_guard lock(mutex_);
  uint64_t n = 0;
  for (auto& [s, r] : runs_) n += r.count;
  return n;
}

size_t MediaStore::RunCount() const {
  std::lock_guard lock(mutex_);
  return runs_.size();
}

}  // namespace sim
