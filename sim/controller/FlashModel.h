#pragma once
// The flash behind the simulated controller: geometry from the drive's flash part, factory
// bad blocks and grown bad blocks drawn from the drive's seed, pages that keep what was
// programmed (sparse, identical pages shared), erase counts. Pages are addressed by unit
// (channel, CE, die), plane, block within the plane and page.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sim {

struct FlashGeometry {
  std::string part;
  uint8_t id[6] = {0x2C, 0xA4, 0x64, 0x32, 0xA5, 0x00};
  uint32_t channels = 4;
  uint32_t cesPerChannel = 2;
  uint32_t diesPerCe = 2;
  uint32_t bitsPerCell = 3;
  uint32_t pagesPerBlock = 1536;
  uint32_t blocksPerDie = 1400;
  uint32_t pageBytes = 16384;
  uint32_t spareBytes = 0x8A0;
  uint32_t planesPerDie = 2;
  uint32_t maxBadPerDie = 28;
  uint32_t slcPagesPerBlock = 512;

  uint32_t Units() const { return channels * cesPerChannel * diesPerCe; }
  uint32_t BlocksPerPlane() const { return planesPerDie ? blocksPerDie / planesPerDie : 0; }
  uint32_t SectorsPerPage() const { return pageBytes / 512; }
  uint64_t PhysicalBlocks() const { return uint64_t(Units()) * planesPerDie * BlocksPerPlane(); }

  // From the value of a part in the flash list (69 fields; the first 6 are the id bytes).
  // False (geometry unchanged) when the fields do not describe a usable flash.
  bool FromFields(const std::string& fields);
  // Sane limits the model works within (every field non-zero and bounded).
  bool Valid() const;
};

struct PageAddress {
  uint32_t channel = 0, ce = 0, die = 0, plane = 0, block = 0, page = 0;
};

class FlashModel {
 public:
  static constexpr uint32_t kSpareSector = 512;
  static constexpr uint32_t kSystemAreaBlocks = 20;  // never factory-bad

  FlashModel(const FlashGeometry& geometry, uint64_t seed);

  const FlashGeometry& Geometry() const { return geo_; }
  bool InRange(const PageAddress& a) const;
  uint32_t UnitOf(const PageAddress& a) const;

  bool FactoryBad(uint32_t unit, uint32_t plane, uint32_t block) const;
  bool Bad(uint32_t unit, uint32_t plane, uint32_t block) const;
  // Marks grown bad blocks (the pretest's erase scan finds them); returns how many it marked.
  uint32_t FindGrownBad();
  void AddGrownBad(uint32_t count);  // injected: more bad blocks than allowed
  uint32_t FactoryBadCount() const;
  uint32_t BadCount() const;
  // Bad blocks of the worst die.
  uint32_t WorstDieBad() const;

  // Program one page: data (page size) and spare (512 bytes); false for an address out of
  // range, a bad block or a page already programmed since its erase.
  bool Program(const PageAddress& a, const uint8_t* data, size_t dataLength, const uint8_t* spare,
               size_t spareLength);
  // Read one page: data and spare; an erased page reads 0xFF. False out of range.
  bool Read(const PageAddress& a, uint8_t* data, size_t dataLength, uint8_t* spare, size_t spareLength) const;
  bool Programmed(const PageAddress& a) const;
  // Erase a block of one unit and plane; false for a bad block or out of range.
  bool Erase(uint32_t unit, uint32_t plane, uint32_t block);
  uint32_t EraseCount(uint32_t unit, uint32_t plane, uint32_t block) const;
  uint32_t MaxEraseCount(uint32_t block) const;  // over all units and planes
  void EraseCountStats(uint64_t* avg, uint64_t* max, uint64_t* min) const;

  // Persistence: one blob with erase counts, grown bad blocks and programmed pages.
  std::vector<uint8_t> Serialize() const;
  bool Deserialize(const std::vector<uint8_t>& blob);
  bool Dirty() const { return dirty_; }
  void ClearDirty() { dirty_ = false; }

 private:
  struct Page {
    std::shared_ptr<const std::vector<uint8_t>> data;  // pageBytes
    std::array<uint8_t, kSpareSector> spare;
  };
  uint64_t BlockIndex(uint32_t unit, uint32_t plane, uint32_t block) const;
  uint64_t PageKey(uint64_t blockIndex, uint32_t page) const;
  static std::shared_ptr<const std::vector<uint8_t>> Share(std::vector<uint8_t> bytes);

  FlashGeometry geo_;
  uint64_t seed_;
  std::vector<uint8_t> factoryBad_;  // per physical block
  std::vector<uint8_t> grownBad_;
  std::vector<uint16_t> eraseCount_;
  std::map<uint64_t, Page> pages_;

  bool dirty_ = false;
};

}  // namespace sim
