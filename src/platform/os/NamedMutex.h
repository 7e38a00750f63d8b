#pragma once
// Named mutexes with the behaviour of the station's original platform: one name is one
// mutex, a thread that owns it may take it again (and releases it as often), a wait can
// have a time limit. The names live in this process only: the station's mutexes guard
// data of its own threads ("ThreadMap", "ThreadLed", "ThreadFormat"), never data shared
// with another program. A mutex whose owner thread ends without releasing it stays owned
// (there is no "abandoned" result).
#include <cstdint>
#include <string>

namespace plat {

struct NamedMutexObject;
using MutexHandle = NamedMutexObject*;

inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;
inline constexpr uint32_t kWaitObject0 = 0x00000000u;
inline constexpr uint32_t kWaitTimeout = 0x00000102u;
inline constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;

// Opens the mutex of this name, creating it when no open handle names it; an empty name
// makes a mutex of its own. initialOwner: the calling thread takes it at once (as a
// Wait would). Every handle is closed with CloseMutex.
MutexHandle CreateMutex(const std::string& name, bool initialOwner = false);
// Whether the last CreateMutex on this thread opened a mutex that already existed.
bool MutexAlreadyExisted();

// kWaitObject0 when the calling thread owns the mutex (again), kWaitTimeout when
// timeoutMs passed first (0: only a try), kWaitFailed for a null handle.
uint32_t WaitForSingleObject(MutexHandle handle, uint32_t timeoutMs);

// Gives up one level of ownership; false when the calling thread does not own it.
bool ReleaseMutex(MutexHandle handle);

// Closes the handle; the mutex goes away with its last handle.
void CloseMutex(MutexHandle handle);

}  // namespace plat
