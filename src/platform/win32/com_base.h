// The COM object shape the DirectX-style stand-ins share: reference counting through
// AddRef/Release and interface lookup through QueryInterface, and the one implementation of both
// that every stand-in object builds on (ComObject), so that a count or an answer behaves the same
// in Direct3D, D3DX, DirectSound and DirectInput.
#pragma once
#include "platform/win32/win_types.h"

#ifndef E_NOINTERFACE
#define E_NOINTERFACE ((HRESULT)0x80004002)
#endif

// {00000000-0000-0000-C000-000000000046}
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  // Objects die through Release only.
  virtual ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;

// QueryInterface of an object that is one interface: for any id of `kIds` the object itself (as
// `Interface`, with a reference taken through its own AddRef), otherwise E_NOINTERFACE and a null
// answer; no place for the answer is E_POINTER. An object lists IID_IUnknown among its ids when
// it answers for it; one that lists nothing answers every query E_NOINTERFACE, with or without a
// place for the answer.
template <class Interface, const IID&... kIds>
HRESULT ComAnswer(Interface* self, REFIID riid, void** out) {
  if constexpr (sizeof...(kIds) == 0) {
    (void)self;
    (void)riid;
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  if (!out) return E_POINTER;
  if ((... || (riid == kIds))) {
    *out = self;
    self->AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

// A stand-in object of the COM shape: one count of references, starting at `initialRefs` (1: the
// creator's), and QueryInterface answering `kIds` (ComAnswer). When Release takes the count to
// zero, LastReleased decides what happens: by default the object is deleted. Stand-ins that keep
// released objects to catch calls made on them afterwards (DirectSound) override LastReleased and
// CallOnReleased; for every other object a call after the last Release is the caller's fault, and
// the count never goes below zero either way.
//
// Not thread-safe: a stand-in whose objects are reached from several threads takes its own lock
// around AddRef and Release.
template <class Interface, const IID&... kIds>
class ComObject : public Interface {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override { return ComAnswer<Interface, kIds...>(this, riid, out); }
  ULONG AddRef() override {
    if (refs_ == 0) return CallOnReleased("AddRef");
    return ++refs_;
  }
  ULONG Release() override {
    if (refs_ == 0) return CallOnReleased("Release");
    if (--refs_ > 0) return refs_;
    LastReleased();
    return 0;
  }

  ULONG refs() const { return refs_; }
  // No reference is held (only a stand-in that keeps released objects has one to ask).
  bool released() const { return refs_ == 0; }
  // A reference the stand-in hands out itself (a creation, or a query another object answers),
  // which may bring a kept released object back: true when it had none before.
  bool HandOut() { return refs_++ == 0; }

 protected:
  explicit ComObject(ULONG initialRefs = 1) : refs_(initialRefs) {}
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  // The count reached zero. Runs inside Release, whose answer is 0 after it.
  virtual void LastReleased() { delete this; }
  // AddRef or Release (`method`) on an object without references; the answer is Release's or
  // AddRef's.
  virtual ULONG CallOnReleased(const char* /*method*/) { return 0; }

 private:
  ULONG refs_;
};
