// The COM object shape the DirectX-style stand-ins share: reference counting through
// AddRef/Release and interface lookup through QueryInterface.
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
