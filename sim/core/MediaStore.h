#pragma once
// The blocks a drive holds: a sparse store of 512-byte blocks that lasts beyond the program.
// Written blocks are kept as runs that point into shared content chunks, so a pattern written
// over and over takes its room once. Every change is appended to a journal at once (a torn
// last record is dropped on the next load); Compact folds the journal into the base file
// through a temporary file and a rename. Unwritten blocks read as zeros.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace sim {

class MediaStore {
 public:
  static constexpr uint32_t kBlock = 512;

  MediaStore() = default;
  ~MediaStore();
  MediaStore(const MediaStore&) = delete;
  MediaStore& operator=(const MediaStore&) = delete;

  // Opens (creating) the store in a folder: "media.dat" and "media.journal".
  bool Open(const std::string& folder, std::string* error);
  // An in-memory store, for tests and drives without a folder.
  void OpenInMemory();

  void Read(uint64_t block, uint32_t count, uint8_t* out) const;
  bool Write(uint64_t block, uint32_t count, const uint8_t* data);
  // Forgets a range (format, namespace delete); it reads as zeros again.
  bool Trim(uint64_t block, uint64_t count);
  // Folds the journal into the base file; false when the base could not be written.
  bool Compact();
  void Close();

  uint64_t StoredBlocks() const;
  size_t RunCount() const;

 private:
  struct Run {
    uint64_t count;
    uint32_t chunk;
    uint32_t offset;  // first block inside the chunk
  };
  struct Chunk {
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    uint64_t hash;
  };

  void CutLocked(uint64_t block, uint64_t count);
  uint32_t InternLocked(const uint8_t* data, uint32_t count, bool* added);
  bool AppendLocked(const std::vector<uint8_t>& record);
  bool LoadBaseLocked(const std::string& path, std::string* error);
  void ReplayJournalLocked(const std::string& path);
  bool ApplyRecordLocked(const uint8_t* p, size_t n);

  mutable std::mutex mutex_;
  std::string folder_;
  int journal_ = -1;
  uint64_t generation_ = 0;
  std::map<uint64_t, Run> runs_;
  std::vector<Chunk> chunks_;
  std::unordered_multimap<uint64_t, uint32_t> byHash_;
};

}  // namespace sim
