// An owning reference to a reference-counted object of the COM shape (AddRef/Release): the Direct3D,
// DirectSound and DirectInput objects of the stand-ins. The reference is released when the holder
// goes, is reset or takes another one, so an early return cannot leak it and nothing releases it
// twice. Where the order of releases matters (a device's loss and destruction steps), the owner
// still calls Reset() at the point the order is decided; the destructor only catches what is left.
//
// A copy takes a reference of its own (AddRef); a move hands the reference over. Creation functions
// fill an out-parameter: Put() releases what was held and hands out the address to fill, so a
// creation into a held reference cannot leak the old object.
//
// Not thread-safe beyond what the object's own AddRef/Release are.
#pragma once
#include <cstddef>
#include <utility>

template <class T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(std::nullptr_t) {}
  // Takes over a reference the caller owns (a creation function's result): no AddRef.
  static ComRef Adopt(T* owned) {
    ComRef r;
    r.p_ = owned;
    return r;
  }
  // Takes a reference of its own to an object someone else holds: AddRef.
  static ComRef Share(T* shared) {
    if (shared) shared->AddRef();
    return Adopt(shared);
  }

  ComRef(const ComRef& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  ComRef(ComRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  // Copy-and-swap: self-assignment keeps the reference, and the new one is taken before the old one
  // goes (the old object may be what keeps the new one alive).
  ComRef& operator=(ComRef o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ComRef& operator=(std::nullptr_t) {
    Reset();
    return *this;
  }
  ~ComRef() { Reset(); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  bool operator==(std::nullptr_t) const { return p_ == nullptr; }
  bool operator!=(std::nullptr_t) const { return p_ != nullptr; }

  // Releases the reference (none held: nothing). The holder reads empty before Release runs, so an
  // object whose release reaches back here finds nothing left to release.
  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  // Hands the reference to the caller, who releases it; the holder reads empty.
  [[nodiscard]] T* Detach() { return std::exchange(p_, nullptr); }
  // For a creation function's out-parameter: releases what was held, then the address to fill.
  T** Put() {
    Reset();
    return &p_;
  }
  // The same for functions whose out-parameter is void** (QueryInterface, the creation functions
  // that take an interface id). The object written must be a T.
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }
  // The address of the held pointer, for readers that keep a slot which must read null once the
  // reference is gone (render-queue entries). Never written through.
  T* const* Slot() const { return &p_; }

 private:
  T* p_ = nullptr;
};
