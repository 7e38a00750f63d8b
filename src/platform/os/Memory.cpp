#include "platform/os/Memory.h"

#include <sys/mman.h>

#include <cstring>

namespace plat {

void* AllocateZeroedPages(size_t size) {
  if (size == 0) size = 1;
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void FreeZeroedPages(void* pages, size_t size) {
  if (pages) ::munmap(pages, size == 0 ? 1 : size);
}

void ClearZeroedPages(void* pages, size_t size) {
  if (!pages || size == 0) return;
  // A private anonymous mapping reads zero again after its pages are dropped.
  if (::madvise(pages, size, MADV_DONTNEED) != 0) std::memset(pages, 0, size);
}

}  // namespace plat
