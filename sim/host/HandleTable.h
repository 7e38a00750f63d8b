#pragma once
// The machine's open handles. Every request looks its handle up, so the lookup takes no lock:
// a slot's fields are read between two loads of its id, and a slot that was closed (or closed
// and given to a new handle) in between shows another id, so the request sees a closed
// handle rather than a mix of two. Open and Close are serialised by the caller's lock.
// A handle is <generation> << 16 | <slot>: a closed handle never comes back as a new one.
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace sim {

// The lock of Open and Close: held for a few stores, so a waiter spins briefly and then yields
// rather than sleeping; taking it free is one exchange and giving it back one store.
class HandleLock {
 public:
  void lock() {
    while (held_.exchange(true, std::memory_order_acquire))
      for (int spins = 0; held_.load(std::memory_order_relaxed); ++spins)
        if (spins >= 64) std::this_thread::yield();
  }
  void unlock() { held_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> held_{false};
};

template <typename Target, typename Named>
class HandleTable {
 public:
  static constexpr uint32_t kChunk = 256;
  static constexpr uint32_t kChunks = 256;  // at most 65536 handles open at once

  struct Entry {
    int64_t id = 0;
    uint8_t kind = 0;
    Target* target = nullptr;
    Named* named = nullptr;
  };

  HandleTable() = default;
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;
  ~HandleTable() {
    for (auto& c : chunks_) delete[] c.load(std::memory_order_relaxed);
  }

  // Under the caller's lock. 0 when every slot is taken.
  int64_t Add(uint8_t kind, Target* target, Named* named) {
    uint32_t index;
    if (!free_.empty()) {
      index = free_.back();
      free_.pop_back();
    } else {
      if (used_ == kChunk * kChunks) return 0;
      index = used_++;
      if (index % kChunk == 0)
        chunks_[index / kChunk].store(new Slot[kChunk], std::memory_order_release);
    }
    Slot& s = SlotAt(index);
    int64_t id = int64_t(++generation_) << 16 | index;
    // Release on each field (not a fence, which the race checker cannot follow): a reader that
    // sees a field of this handle also sees the slot's earlier close.
    s.kind.store(kind, std::memory_order_release);
    s.target.store(target, std::memory_order_release);
    s.named.store(named, std::memory_order_release);
    s.id.store(id, std::memory_order_release);
    return id;
  }

  // Under the caller's lock. False when the handle is not open; *closed gets what it was.
  bool Remove(int64_t id, Entry* closed) {
    Slot* s = Find(id);
    if (!s || s->id.load(std::memory_order_relaxed) != id) return false;
    if (closed) *closed = Read(*s, id);
    s->id.store(0, std::memory_order_release);
    free_.push_back(uint32_t(id & 0xFFFF));
    return true;
  }

  // Without a lock, from any thread.
  bool Lookup(int64_t id, Entry* out) const {
    const Slot* s = Find(id);
    if (!s || s->id.load(std::memory_order_acquire) != id) return false;
    *out = Read(*s, id);  // acquire loads: the second id load cannot move before them
    return s->id.load(std::memory_order_relaxed) == id;
  }

 private:
  struct Slot {
    std::atomic<int64_t> id{0};
    std::atomic<uint8_t> kind{0};
    std::atomic<Target*> target{nullptr};
    std::atomic<Named*> named{nullptr};
  };

  static Entry Read(const Slot& s, int64_t id) {
    Entry e;
    e.id = id;
    e.kind = s.kind.load(std::memory_order_acquire);
    e.target = s.target.load(std::memory_order_acquire);
    e.named = s.named.load(std::memory_order_acquire);
    return e;
  }
  Slot& SlotAt(uint32_t index) const {
    return chunks_[index / kChunk].load(std::memory_order_acquire)[index % kChunk];
  }
  Slot* Find(int64_t id) const {
    if (id <= 0xFFFF) return nullptr;
    uint32_t index = uint32_t(id & 0xFFFF);
    Slot* chunk = chunks_[index / kChunk].load(std::memory_order_acquire);
    return chunk ? &chunk[index % kChunk] : nullptr;
  }

  std::atomic<Slot*> chunks_[kChunks] = {};
  std::vector<uint32_t> free_;
  uint32_t used_ = 0;
  uint64_t generation_ = 0;
};

}  // namespace sim
