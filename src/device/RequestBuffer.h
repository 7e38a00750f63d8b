#pragma once
// A zero-filled byte buffer allocated per request and freed before the request returns.
// Allocation failure leaves it empty (Ok() false) instead of throwing, so a command that
// cannot get its buffer simply fails.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

class RequestBuffer {
 public:
  RequestBuffer() = default;
  explicit RequestBuffer(size_t n) { Allocate(n); }

  bool Allocate(size_t n) {
    bytes_.reset(new (std::nothrow) uint8_t[n ? n : 1]());
    size_ = bytes_ ? n : 0;
    return bytes_ != nullptr;
  }
  bool Ok() const { return bytes_ != nullptr; }
  size_t Size() const { return size_; }
  uint8_t* Data() { return bytes_.get(); }
  const uint8_t* Data() const { return bytes_.get(); }
  template <class T> T* As(size_t offset = 0) { return reinterpret_cast<T*>(bytes_.get() + offset); }
  template <class T> const T* As(size_t offset = 0) const {
    return reinterpret_cast<const T*>(bytes_.get() + offset);
  }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_ = 0;
};
