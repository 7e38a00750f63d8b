#pragma once
// Large zero-filled buffers whose pages the system provides only when they are first written,
// so that a buffer sized for the largest image costs only what the image uses.
#include <cstddef>

namespace plat {

// `size` zero bytes, or nullptr when the system has no memory for them.
void* AllocateZeroedPages(size_t size);
// Gives back what AllocateZeroedPages gave (nullptr: nothing).
void FreeZeroedPages(void* pages, size_t size);
// Zeroes what AllocateZeroedPages gave, giving its pages back until they are written again.
void ClearZeroedPages(void* pages, size_t size);

}  // namespace plat
