/*
 * Models a NAND array in memory: programmed pages sit in an ordered map keyed by block and page,
 * while wear and bad-block marks sit in flat arrays indexed by block. Page contents go through a
 * process-wide pool, so equal pages are held once. Factory defects and initial wear follow from
 * the seed. Serialize writes wear, grown defects and pages to a blob, which Deserialize accepts
 * whole or not at all.
 */
#include "sim/controller/FlashModel.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <unordered_map>

#include "sim/core/Bytes.h"
#include "sim/core/IniText.h"

namespace sim {
namespace {

// The SplitMix64 step. It keeps no state, so the same seed and position give the same draw on each
// run; changing it would move the factory bad blocks of existing drives.
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

constexpr uint32_t kBlobMagic = 0x464B464Cu;  // "LFKF"
constexpr uint32_t kBlobVersion = 2;

}  // namespace

// Parses into a copy that replaces the object only after the last check, so a false return leaves
// the geometry as it was. Fields 0 to 5 are the id, 6 to 16 the dimensions.
bool FlashGeometry::FromFields(const std::string& fields) {
  std::vector<std::string> f = SplitText(fields, " \t,");
  if (f.size() < 18) return false;
  auto num = [&](size_t i, bool hex, uint32_t* out) {
    unsigned long long v = 0;
    // Hex fields come without a prefix, so one is added: "10" gives 16 as a spare size but 10 as a
    // page count. Values above 32 bits are refused rather than cut.
    if (!ParseNumber((hex ? "0x" : "") + f[i], &v) || v > 0xFFFFFFFFull) return false;
    *out = uint32_t(v);
    return true;
  };
  FlashGeometry g = *this;
  for (int i = 0; i < 6; ++i) {
    uint32_t b = 0;
    if (!num(size_t(i), true, &b) || b > 0xFF) return false;
    g.id[i] = uint8_t(b);
  }
  bool ok = num(6, false, &g.channels) && num(7, false, &g.cesPerChannel) &&
            num(8, false, &g.diesPerCe) && num(9, false, &g.bitsPerCell) &&
            num(10, false, &g.pagesPerBlock) && num(11, false, &g.blocksPerDie) &&
            num(12, false, &g.pageBytes) && num(13, true, &g.spareBytes) &&
            num(14, false, &g.planesPerDie) && num(15, false, &g.maxBadPerDie) &&
            num(16, false, &g.slcPagesPerBlock);
  if (!ok || !g.Valid()) return false;
  *this = g;
  return true;
}

// The page limit keeps page numbers within the 16 bits PageKey gives them. The lower bounds keep
// the divisors used in this model from being zero.
bool FlashGeometry::Valid() const {
  return channels >= 1 && channels <= 4 && cesPerChannel >= 1 && cesPerChannel <= 4 &&
         diesPerCe >= 1 && diesPerCe <= 4 && planesPerDie >= 1 && planesPerDie <= 4 &&
         pagesPerBlock >= 1 && pagesPerBlock <= 0xFFFF && blocksPerDie >= planesPerDie &&
         blocksPerDie / planesPerDie <= 0xFFFF && pageBytes >= 4096 && pageBytes <= 32768 &&
         pageBytes % 512 == 0 && bitsPerCell >= 1 && bitsPerCell <= 4;
}

// Arrays are sized and filled for the geometry finally in use, since an invalid one is replaced by
// the default first. Initial wear is drawn per block as 0, 1 or 2 cycles.
FlashModel::FlashModel(const FlashGeometry& geometry, uint64_t seed) : geo_(geometry), seed_(seed) {
  if (!geo_.Valid()) geo_ = FlashGeometry();
  const uint64_t n = geo_.PhysicalBlocks();
  factoryBad_.assign(n, 0);
  grownBad_.assign(n, 0);
  eraseCount_.assign(n, 0);
  // Factory bad blocks: per die a seed-drawn count up to a quarter of the allowed maximum,
  // spread over the planes, outside the system area.
  const uint32_t perPlane = geo_.BlocksPerPlane();
  for (uint32_t unit = 0; unit < geo_.Units(); ++unit) {
    uint64_t h = Mix(seed_ ^ (uint64_t(unit) << 40));
    // With maxBadPerDie at 40 the count is 0 to 10. Two draws may hit the same block, so a die can
    // end up with fewer marks than its count.
    uint32_t count = uint32_t(h % (geo_.maxBadPerDie / 4 + 1));
    // The size test also keeps the modulo below from dividing by zero when a plane has no blocks
    // beyond the system area.
    for (uint32_t k = 0; k < count && perPlane > kSystemAreaBlocks; ++k) {
      h = Mix(h + k);
      uint32_t plane = uint32_t(h % geo_.planesPerDie);
      uint32_t block = kSystemAreaBlocks + uint32_t((h >> 8) % (perPlane - kSystemAreaBlocks));
      factoryBad_[BlockIndex(unit, plane, block)] = 1;
    }
    // Factory wear: a few erase cycles of testing at the maker.
    for (uint32_t p = 0; p < geo_.planesPerDie; ++p)
      for (uint32_t b = 0; b < perPlane; ++b)
        eraseCount_[BlockIndex(unit, p, b)] = uint16_t(Mix(seed_ + BlockIndex(unit, p, b)) % 3);
  }
}

// Block varies fastest, then plane, then unit. With 2 planes of 1000 blocks, unit 3, plane 1,
// block 5 gives (3 * 2 + 1) * 1000 + 5 = 7005. WorstDieBad and AddGrownBad rely on this order.
uint64_t FlashModel::BlockIndex(uint32_t unit, uint32_t plane, uint32_t block) const {
  return (uint64_t(unit) * geo_.planesPerDie + plane) * geo_.BlocksPerPlane() + block;
}

// Keeps the pages of one block adjacent in the map, which Erase depends on. The keys are also
// stored in the blob, so another layout needs a new blob version.
uint64_t FlashModel::PageKey(uint64_t blockIndex, uint32_t page) const {
  return blockIndex << 16 | page;
}

bool FlashModel::InRange(const PageAddress& a) const {
  return a.channel < geo_.channels && a.ce < geo_.cesPerChannel && a.die < geo_.diesPerCe &&
         a.plane < geo_.planesPerDie && a.block < geo_.BlocksPerPlane() && a.page < geo_.pagesPerBlock;
}

// Numbers the dies across the drive, die fastest. With 2 CEs per channel and 2 dies per CE,
// channel 1, CE 0, die 1 gives (1 * 2 + 0) * 2 + 1 = 5. The range is not checked here; callers run
// InRange first.
uint32_t FlashModel::UnitOf(const PageAddress& a) const {
  return (a.channel * geo_.cesPerChannel + a.ce) * geo_.diesPerCe + a.die;
}

// A position outside the geometry counts as bad, which also lets Bad index its own array after
// this check.
bool FlashModel::FactoryBad(uint32_t unit, uint32_t plane, uint32_t block) const {
  if (unit >= geo_.Units() || plane >= geo_.planesPerDie || block >= geo_.BlocksPerPlane()) return true;
  return factoryBad_[BlockIndex(unit, plane, block)] != 0;
}

bool FlashModel::Bad(uint32_t unit, uint32_t plane, uint32_t block) const {
  if (FactoryBad(unit, plane, block)) return true;
  return grownBad_[BlockIndex(unit, plane, block)] != 0;
}

// Returns only the blocks newly marked, so a second scan gives 0. Pages already programmed in a
// block marked here stay in the map and can still be read.
uint32_t FlashModel::FindGrownBad() {
  // One grown bad block per drive in about every other die, fixed by the seed.
  uint32_t marked = 0;
  const uint32_t perPlane = geo_.BlocksPerPlane();
  if (perPlane <= kSystemAreaBlocks) return 0;
  for (uint32_t unit = 0; unit < geo_.Units(); ++unit) {
    uint64_t h = Mix(seed_ * 31 + unit + 0x5151);
    if (h & 1) continue;
    uint32_t plane = uint32_t((h >> 4) % geo_.planesPerDie);
    uint32_t block = kSystemAreaBlocks + uint32_t((h >> 12) % (perPlane - kSystemAreaBlocks));
    uint64_t i = BlockIndex(unit, plane, block);
    if (!factoryBad_[i] && !grownBad_[i]) {
      grownBad_[i] = 1;
      ++marked;
      dirty_ = true;
    }
  }
  return marked;
}

// Walks a fixed seed-drawn sequence from its start on each call, passing over blocks marked
// before. Draws can repeat and the tries are limited to the number of blocks, so fewer than count
// may be marked.
void FlashModel::AddGrownBad(uint32_t count) {
  const uint32_t perPlane = geo_.BlocksPerPlane();
  for (uint64_t k = 0; count && k < geo_.PhysicalBlocks(); ++k) {
    uint64_t i = Mix(seed_ + 77 + k) % geo_.PhysicalBlocks();
    // The remainder is the block number within its plane, because BlockIndex adds the block last.
    if (i % perPlane < kSystemAreaBlocks || factoryBad_[i] || grownBad_[i]) continue;
    grownBad_[i] = 1;
    --count;
    dirty_ = true;
  }
}

uint32_t FlashModel::FactoryBadCount() const {
  return uint32_t(std::count(factoryBad_.begin(), factoryBad_.end(), uint8_t(1)));
}

// A block with both marks counts once.
uint32_t FlashModel::BadCount() const {
  uint32_t n = 0;
  for (size_t i = 0; i < factoryBad_.size(); ++i) n += (factoryBad_[i] || grownBad_[i]) ? 1 : 0;
  return n;
}

uint32_t FlashModel::WorstDieBad() const {
  uint32_t worst = 0;
  const uint64_t perUnit = uint64_t(geo_.planesPerDie) * geo_.BlocksPerPlane();
  for (uint32_t unit = 0; unit < geo_.Units(); ++unit) {
    uint32_t n = 0;
    // One unit's blocks form a single run in the index: with 2 planes of 1000 blocks, unit 1
    // covers 2000 to 3999.
    for (uint64_t i = unit * perUnit; i < (unit + 1) * perUnit; ++i) n += (factoryBad_[i] || grownBad_[i]) ? 1 : 0;
    worst = std::max(worst, n);
  }
  return worst;
}

// Returns a pooled page with the same bytes, or makes one. Holders across drives may share the
// result, so it is const and a changed page needs a new buffer.
std::shared_ptr<const std::vector<uint8_t>> FlashModel::Share(std::vector<uint8_t> bytes) {
  // One pool for every drive of the process: drives given the same firmware hold the same pages.
  static std::mutex lock;
  // Weak pointers let a page's memory go once the last model drops it; only the small pool entry
  // remains until a sweep.
  static std::unordered_map<uint64_t, std::weak_ptr<const std::vector<uint8_t>>> pool;  // content hash
  static size_t swept = 0;  // the pool's size after its last sweep
  const uint64_t h = Fnv1a(bytes.data(), bytes.size());
  std::lock_guard guard(lock);
  auto& slot = pool[h];
  // The bytes are compared too, as different pages can have the same hash. In that case the newer
  // page takes the slot and the older one lives on with its holders.
  if (auto p = slot.lock(); p && *p == bytes) return p;
  auto p = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  slot = p;
  // The threshold grows with what survived, so sweeps stay rare: the first comes at 1025 entries,
  // and if 600 remain the next comes above 2224. The new page is held by p and survives the sweep.
  if (pool.size() > 2 * swept + 1024) {  // forget the pages nobody holds any more
    for (auto it = pool.begin(); it != pool.end();) it = it->second.expired() ? pool.erase(it) : std::next(it);
    swept = pool.size();
  }
  return p;
}

// Fails on an address out of range, a bad block or a page already programmed. Short data is padded
// with 0xFF and long data cut at the page size. Null data still makes the page programmed, though
// it reads like an erased one.
bool FlashModel::Program(const PageAddress& a, const uint8_t* data, size_t dataLength,
                         const uint8_t* spare, size_t spareLength) {
  if (!InRange(a)) return false;
  const uint32_t unit = UnitOf(a);
  if (Bad(unit, a.plane, a.block)) return false;
  const uint64_t key = PageKey(BlockIndex(unit, a.plane, a.block), a.page);
  if (pages_.count(key)) return false;  // NAND: erase before programming again
  std::vector<uint8_t> bytes(geo_.pageBytes, 0xFF);
  if (data) std::memcpy(bytes.data(), data, std::min<size_t>(dataLength, bytes.size()));
  Page p;
  p.spare.fill(0xFF);
  if (spare) std::memcpy(p.spare.data(), spare, std::min<size_t>(spareLength, p.spare.size()));
  p.data = Share(std::move(bytes));
  pages_[key] = std::move(p);
  dirty_ = true;
  return true;
}

// False only for an address out of range; a bad block still reads. Stored contents take precedence
// over the bad mark, and an unprogrammed page gives 0xFF, or 0x00 in a bad block. Bytes of a
// buffer beyond the page or spare size are left untouched.
bool FlashModel::Read(const PageAddress& a, uint8_t* data, size_t dataLength, uint8_t* spare,
                      size_t spareLength) const {
  if (!InRange(a)) return false;
  const uint32_t unit = UnitOf(a);
  auto it = pages_.find(PageKey(BlockIndex(unit, a.plane, a.block), a.page));
  const bool bad = Bad(unit, a.plane, a.block);
  if (data) {
    size_t n = std::min<size_t>(dataLength, geo_.pageBytes);
    if (it != pages_.end()) std::memcpy(data, it->second.data->data(), n);
    else std::memset(data, bad ? 0x00 : 0xFF, n);
  }
  if (spare) {
    size_t n = std::min<size_t>(spareLength, kSpareSector);
    if (it != pages_.end()) std::memcpy(spare, it->second.spare.data(), n);
    else std::memset(spare, bad ? 0x00 : 0xFF, n);  // a bad block carries its mark
  }
  return true;
}

bool FlashModel::Programmed(const PageAddress& a) const {
  if (!InRange(a)) return false;
  return pages_.count(PageKey(BlockIndex(UnitOf(a), a.plane, a.block), a.page)) != 0;
}

// Bad blocks are refused and keep their pages. On success the block's pages can be programmed
// again.
bool FlashModel::Erase(uint32_t unit, uint32_t plane, uint32_t block) {
  if (unit >= geo_.Units() || plane >= geo_.planesPerDie || block >= geo_.BlocksPerPlane()) return false;
  if (Bad(unit, plane, block)) return false;
  const uint64_t bi = BlockIndex(unit, plane, block);
  // The range runs from the block's page 0 up to, but not including, page 0 of the next block, so
  // it is empty for a block without pages.
  pages_.erase(pages_.lower_bound(PageKey(bi, 0)), pages_.lower_bound(PageKey(bi + 1, 0)));
  // Stops at 32767 instead of wrapping.
  if (eraseCount_[bi] < 0x7FFF) ++eraseCount_[bi];
  dirty_ = true;
  return true;
}

uint32_t FlashModel::EraseCount(uint32_t unit, uint32_t plane, uint32_t block) const {
  if (unit >= geo_.Units() || plane >= geo_.planesPerDie || block >= geo_.BlocksPerPlane()) return 0;
  return eraseCount_[BlockIndex(unit, plane, block)];
}

// The highest wear among the blocks with this number in every plane of every unit; 0 when the
// number is out of range.
uint32_t FlashModel::MaxEraseCount(uint32_t block) const {
  uint32_t m = 0;
  for (uint32_t u = 0; u < geo_.Units(); ++u)
    for (uint32_t p = 0; p < geo_.planesPerDie; ++p) m = std::max(m, EraseCount(u, p, block));
  return m;
}

// Bad blocks are left out. The average is cut to a whole number, so counts of 1, 2 and 2 give 1,
// and all three results are 0 when no good block remains.
void FlashModel::EraseCountStats(uint64_t* avg, uint64_t* max, uint64_t* min) const {
  uint64_t sum = 0, hi = 0, lo = UINT64_MAX, n = 0;
  for (size_t i = 0; i < eraseCount_.size(); ++i) {
    if (factoryBad_[i] || grownBad_[i]) continue;
    sum += eraseCount_[i];
    hi = std::max<uint64_t>(hi, eraseCount_[i]);
    lo = std::min<uint64_t>(lo, eraseCount_[i]);
    ++n;
  }
  *avg = n ? sum / n : 0;
  *max = hi;
  *min = n ? lo : 0;
}

// Blob: magic, version, block count, page size, erase counts (u16 each), grown-bad bytes,
// then the distinct page contents (count, each page size bytes) and the pages (count, each:
// key u64, content index u32, spare 512 bytes).
std::vector<uint8_t> FlashModel::Serialize() const {
  // Factory marks are not written, since the constructor draws them again from the seed.
  const uint64_t n = geo_.PhysicalBlocks();
  std::vector<uint8_t> out;
  auto put32 = [&](uint32_t v) {
    uint8_t b[4];
    PutLe32(b, v);
    out.insert(out.end(), b, b + 4);
  };
  std::map<const std::vector<uint8_t>*, uint32_t> index;
  std::vector<const std::vector<uint8_t>*> contents;
  // Contents are told apart by pointer, which suffices because Share gives equal pages one buffer.
  // Each gets its index at first use, in key order.
  for (const auto& [key, page] : pages_)
    if (index.emplace(page.data.get(), uint32_t(contents.size())).second) contents.push_back(page.data.get());
  // The 24 covers the six 32-bit header and count fields, and each block takes 3 bytes: two of
  // wear and one mark.
  out.reserve(24 + n * 3 + contents.size() * geo_.pageBytes + pages_.size() * (12 + kSpareSector));
  put32(kBlobMagic);
  put32(kBlobVersion);
  put32(uint32_t(n));
  put32(geo_.pageBytes);
  for (uint16_t c : eraseCount_) {
    out.push_back(uint8_t(c));
    out.push_back(uint8_t(c >> 8));
  }
  out.insert(out.end(), grownBad_.begin(), grownBad_.end());
  put32(uint32_t(contents.size()));
  for (const auto* c : contents) out.insert(out.end(), c->begin(), c->end());
  put32(uint32_t(pages_.size()));
  for (const auto& [key, page] : pages_) {
    uint8_t k[8];
    PutLe64(k, key);
    out.insert(out.end(), k, k + 8);
    put32(index[page.data.get()]);
    out.insert(out.end(), page.spare.begin(), page.spare.end());
  }
  return out;
}

// Everything is read into locals and moved in at the end, so a truncated or unfitting blob leaves
// the model unchanged.
bool FlashModel::Deserialize(const std::vector<uint8_t>& blob) {
  const uint64_t n = geo_.PhysicalBlocks();
  size_t at = 0;
  auto need = [&](uint64_t k) { return at + k <= blob.size(); };
  auto get32 = [&](uint32_t* v) {
    if (!need(4)) return false;
    *v = Le32(blob.data() + at);
    at += 4;
    return true;
  };
  uint32_t magic = 0, version = 0, blocks = 0, pageBytes = 0, distinct = 0, count = 0;
  if (!get32(&magic) || !get32(&version) || !get32(&blocks) || !get32(&pageBytes)) return false;
  // A blob of another geometry (the flash part changed in Station.ini) is not used.
  if (magic != kBlobMagic || version != kBlobVersion || blocks != n || pageBytes != geo_.pageBytes) return false;
  if (!need(n * 3)) return false;
  std::vector<uint16_t> counts(n);
  for (uint64_t i = 0; i < n; ++i) counts[i] = Le16(blob.data() + at + 2 * i);
  at += n * 2;
  std::vector<uint8_t> grown(blob.begin() + long(at), blob.begin() + long(at + n));
  at += n;
  // The product is taken in 64 bits: 262144 pages of 16384 bytes would wrap to 0 in 32 bits and
  // pass the length check.
  if (!get32(&distinct) || !need(uint64_t(distinct) * pageBytes)) return false;
  std::vector<std::shared_ptr<const std::vector<uint8_t>>> contents;
  for (uint32_t i = 0; i < distinct; ++i) {
    contents.push_back(Share(std::vector<uint8_t>(blob.begin() + long(at), blob.begin() + long(at + pageBytes))));
    at += pageBytes;
  }
  if (!get32(&count)) return false;
  std::map<uint64_t, Page> pages;
  for (uint32_t i = 0; i < count; ++i) {
    if (!need(12 + kSpareSector)) return false;
    uint64_t key = Le64(blob.data() + at);
    uint32_t ci = Le32(blob.data() + at + 8);
    at += 12;
    // Splits the key back into block index and page. A key outside the geometry or an index past
    // the contents rejects the whole blob.
    if ((key >> 16) >= n || (key & 0xFFFF) >= geo_.pagesPerBlock || ci >= contents.size()) return false;
    Page p;
    std::memcpy(p.spare.data(), blob.data() + at, kSpareSector);
    at += kSpareSector;
    p.data = contents[ci];
    pages[key] = std::move(p);
  }
  eraseCount_ = std::move(counts);
  grownBad_ = std::move(grown);
  pages_ = std::move(pages);
  // The model now matches the blob, so nothing is left to save.
  dirty_ = false;
  return true;
}

}  // namespace sim
