#pragma once
// One firmware image as a port's flows see it: the run's read-only copy, shared by every
// port, until this port changes it; the first change gives the port its own copy of the
// image and leaves the shared one as it was. Reads never copy. An image that was given
// nothing reads as zeros.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "platform/os/Memory.h"

// The bytes of one image a run shares: `capacity` readable bytes, the image in the first
// `length`, zeros behind it. Never written once shared.
struct SharedImage {
  std::shared_ptr<const uint8_t[]> bytes;
  size_t length = 0;
  size_t capacity = 0;
};

// `capacity` zeroed bytes with `length` bytes of `from` at their start (nothing on a null or
// empty source); the pages behind the image stay untouched.
SharedImage MakeSharedImage(const uint8_t* from, int64_t length, size_t capacity);

namespace portimage {
inline constexpr size_t kMaxCapacity = 0x204000;  // the largest image a port holds
const uint8_t* Zeros();                           // kMaxCapacity zero bytes
}  // namespace portimage

template <size_t N>
class PortImage {
  static_assert(N <= portimage::kMaxCapacity);

 public:
  constexpr PortImage() = default;
  PortImage(const PortImage& o) : shared_(o.shared_) {
    if (o.own_) std::memcpy(Own(), o.own_.get(), N);
  }
  PortImage& operator=(const PortImage& o) {
    if (this != &o) *this = PortImage(o);
    return *this;
  }
  PortImage(PortImage&&) noexcept = default;
  PortImage& operator=(PortImage&&) noexcept = default;

  // Reads the run's bytes from now on; the port's own copy, if any, goes. A shared set too
  // small for this image gives the port its own copy of what it holds.
  void Share(const SharedImage& image) {
    own_.reset();
    shared_ = {};
    if (image.capacity >= N || !image.bytes) {
      shared_ = image;
      return;
    }
    std::memcpy(Own(), image.bytes.get(), std::min(image.length, N));
  }
  void Reset() {
    own_.reset();
    shared_ = {};
  }

  static constexpr size_t size() { return N; }
  const uint8_t* data() const { return own_ ? own_.get() : shared_.bytes ? shared_.bytes.get() : portimage::Zeros(); }
  // The port's own bytes to change: the shared image is copied the first time.
  uint8_t* Writable() {
    if (own_) return own_.get();
    const size_t used = shared_.bytes ? std::min(shared_.length, N) : 0;
    uint8_t* p = Own();
    if (used) std::memcpy(p, shared_.bytes.get(), used);
    shared_ = {};
    return p;
  }
  bool Owned() const { return own_ != nullptr; }
  // The shared bytes this image reads, null when it has its own copy or none.
  const uint8_t* SharedBytes() const { return own_ ? nullptr : shared_.bytes.get(); }

  // Reads only: a change goes through Writable(), so no read makes a copy by accident.
  operator const uint8_t*() const { return data(); }

 private:
  struct Free {
    void operator()(uint8_t* p) const { plat::FreeZeroedPages(p, N); }
  };
  // N zeroed bytes of the port's own, only the pages written costing memory; out of memory
  // ends like any other allocation.
  uint8_t* Own() {
    own_.reset(static_cast<uint8_t*>(plat::AllocateZeroedPages(N)));
    if (!own_) throw std::bad_alloc();
    return own_.get();
  }

  std::unique_ptr<uint8_t[], Free> own_;
  SharedImage shared_;
};
