/*
 * Maps names to reference-counted mutexes that one thread may hold several levels deep. The
 * registry lock guards the name map and the handle counts, while each object's own lock guards its
 * owner and depth. CreateMutex() finds or makes the object, WaitForSingleObject() and
 * ReleaseMutex() move depth up and down, and the last CloseMutex() removes it.
 */
#include "platform/os/NamedMutex.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace plat {

struct NamedMutexObject {
  std::string name;
  int handles = 0;  // guarded by the registry lock
  std::mutex lock;
  std::condition_variable released;
  // Means something only while depth is above 0.
  std::thread::id owner;
  unsigned depth = 0;
};

namespace {

std::mutex& RegistryLock() {
  static std::mutex m;
  return m;
}

// Object names match exactly, case included, as on the original platform.
std::map<std::string, NamedMutexObject*>& Registry() {
  // Allocated once and never deleted, so code running at program exit can still use it.
  static auto* r = new std::map<std::string, NamedMutexObject*>;
  return *r;
}

thread_local bool t_alreadyExisted = false;

}  // namespace

MutexHandle CreateMutex(const std::string& name, bool initialOwner) {
  NamedMutexObject* m = nullptr;
  {
    std::lock_guard<std::mutex> g(RegistryLock());
    t_alreadyExisted = false;
    if (!name.empty()) {
      auto it = Registry().find(name);
      if (it != Registry().end()) {
        m = it->second;
        t_alreadyExisted = true;
      }
    }
    if (!m) {
      m = new NamedMutexObject;
      m->name = name;
      if (!name.empty()) Registry()[name] = m;
    }
    // Counted before the registry lock is let go, so that another handle's CloseMutex() cannot
    // delete the object in between.
    ++m->handles;
  }
  // Waits outside the registry lock; a wait under it would hold up other threads in CreateMutex()
  // and CloseMutex().
  if (initialOwner) WaitForSingleObject(m, kInfinite);
  return m;
}

bool MutexAlreadyExisted() { return t_alreadyExisted; }

uint32_t WaitForSingleObject(MutexHandle m, uint32_t timeoutMs) {
  if (!m) return kWaitFailed;
  const auto self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lk(m->lock);
  if (m->depth > 0 && m->owner == self) {
    ++m->depth;
    return kWaitObject0;
  }
  auto free = [m] { return m->depth == 0; };
  if (timeoutMs == kInfinite) {
    m->released.wait(lk, free);
  } else if (!m->released.wait_for(lk, std::chrono::milliseconds(timeoutMs), free)) {
    return kWaitTimeout;
  }
  m->owner = self;
  m->depth = 1;
  return kWaitObject0;
}

bool ReleaseMutex(MutexHandle m) {
  if (!m) return false;
  std::unique_lock<std::mutex> lk(m->lock);
  if (m->depth == 0 || m->owner != std::this_thread::get_id()) return false;
  if (--m->depth == 0) {
    m->owner = std::thread::id();
    lk.unlock();
    m->released.notify_one();
  }
  return true;
}

void CloseMutex(MutexHandle m) {
  if (!m) return;
  std::lock_guard<std::mutex> g(RegistryLock());
  if (--m->handles > 0) return;
  if (!m->name.empty()) {
    auto it = Registry().find(m->name);
    if (it != Registry().end() && it->second == m) Registry().erase(it);
  }
  delete m;
}

}  // namespace plat
