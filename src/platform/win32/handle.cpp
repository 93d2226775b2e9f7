/*
 * Keeps one process-wide set of live kernel objects behind a mutex, so a HANDLE is the object's
 * address and is accepted only while that address is in the set. HandleNew adds an object and
 * HandleGet looks one up. CloseHandle first asks the object's OnClose, and then HandleDelete
 * removes the object from the set and deletes it.
 */
#include "platform/win32/handle.h"

#include <mutex>
#include <unordered_set>

#include "platform/win32/last_error.h"

namespace plat {
namespace {

struct Registry {
  std::mutex lock;
  std::unordered_set<KernelObject*> live;
};

// Built on first use and never destroyed: handles may be closed from static destructors.
Registry& Objects() {
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

HANDLE HandleNew(KernelObject* object) {
  if (!object) return nullptr;
  Registry& r = Objects();
  std::lock_guard<std::mutex> g(r.lock);
  r.live.insert(object);
  return static_cast<HANDLE>(object);
}

KernelObject* HandleGet(HANDLE handle) {
  Registry& r = Objects();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.live.find(static_cast<KernelObject*>(handle));
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || it == r.live.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return *it;
}

bool HandleDelete(HANDLE handle) {
  KernelObject* object = nullptr;
  {
    Registry& r = Objects();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.live.find(static_cast<KernelObject*>(handle));
    if (it == r.live.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    object = *it;
    r.live.erase(it);
  }
  // The object is deleted after the lock is released, so a destructor that calls back into these
  // functions does not deadlock on the non-recursive mutex.
  delete object;
  return true;
}

}  // namespace plat

BOOL CloseHandle(HANDLE handle) {
  plat::KernelObject* object = plat::HandleGet(handle);
  if (!object) return FALSE;
  // A refused close leaves the object registered, so the handle stays usable.
  if (!object->OnClose()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return plat::HandleDelete(handle) ? TRUE : FALSE;
}
