// Kernel handles of the stand-ins. Every object a HANDLE names derives from plat::KernelObject
// and is registered while it lives, so a stale or foreign handle is refused with
// ERROR_INVALID_HANDLE instead of being dereferenced.
#pragma once
#include "platform/win32/win_types.h"

namespace plat {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // Called by CloseHandle; false refuses the close (for example a find handle,
  // which only FindClose ends). The object is deleted after a true result.
  virtual bool OnClose() { return true; }
};

// Registers an object and returns its handle (never null, never INVALID_HANDLE_VALUE).
HANDLE HandleNew(KernelObject* object);
// The object of a live handle, or null (the last-error code is then ERROR_INVALID_HANDLE).
KernelObject* HandleGet(HANDLE handle);
// Unregisters and deletes the object; false for an unknown handle.
bool HandleDelete(HANDLE handle);

template <class T>
T* HandleAs(HANDLE handle) {
  return dynamic_cast<T*>(HandleGet(handle));
}

}  // namespace plat

BOOL CloseHandle(HANDLE handle);
