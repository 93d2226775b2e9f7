// The DirectDraw 7 calls of the video-memory probe: enumerate the display drivers, create a
// DirectDraw object per driver and ask it for its video memory. On this platform the cards are
// configured (by default one per Direct3D adapter, with the adapter's videoMemory).
//
// The engine reaches these entry points through LoadLibraryA("<system dir>\ddraw.dll") and
// GetProcAddress; the library stand-in answers with plat::ddraw::Available() and
// plat::ddraw::Export(name).
#pragma once
#include <map>
#include <string>
#include <vector>

#include "platform/win32/com_base.h"
#include "platform/win32/win_types.h"

#define DD_OK S_OK
#define DDENUM_ATTACHEDSECONDARYDEVICES 0x00000001
#define DDENUM_DETACHEDSECONDARYDEVICES 0x00000002
#define DDENUM_NONDISPLAYDEVICES 0x00000004

#define DDSCL_FULLSCREEN 0x00000001
#define DDSCL_ALLOWREBOOT 0x00000002
#define DDSCL_NOWINDOWCHANGES 0x00000004
#define DDSCL_NORMAL 0x00000008
#define DDSCL_EXCLUSIVE 0x00000010

#define DDSCAPS_FLIP 0x00000010
#define DDSCAPS_OFFSCREENPLAIN 0x00000040
#define DDSCAPS_PRIMARYSURFACE 0x00000200
#define DDSCAPS_TEXTURE 0x00001000
#define DDSCAPS_3DDEVICE 0x00002000
#define DDSCAPS_VIDEOMEMORY 0x00004000
#define DDSCAPS_ZBUFFER 0x00020000
#define DDSCAPS_LOCALVIDMEM 0x10000000
#define DDSCAPS_NONLOCALVIDMEM 0x20000000

#define _FACDD 0x876
#define MAKE_DDHRESULT(code) ((HRESULT)(0x80000000u | ((DWORD)_FACDD << 16) | (DWORD)(code)))
#define DDERR_GENERIC E_FAIL
#define DDERR_INVALIDPARAMS E_INVALIDARG
#define DDERR_INVALIDOBJECT MAKE_DDHRESULT(130)
#define DDERR_INVALIDDIRECTDRAWGUID MAKE_DDHRESULT(561)
#define DDERR_NODIRECTDRAWHW MAKE_DDHRESULT(565)

struct DDSCAPS2 {
  DWORD dwCaps;
  DWORD dwCaps2;
  DWORD dwCaps3;
  union {
    DWORD dwCaps4;
    DWORD dwVolumeDepth;
  };
};
typedef DDSCAPS2* LPDDSCAPS2;

// {15E65EC0-3B9C-11D2-B92F-00609797EA5B}
inline constexpr IID IID_IDirectDraw7 = {0x15e65ec0, 0x3b9c, 0x11d2, {0xb9, 0x2f, 0x00, 0x60, 0x97, 0x97, 0xea, 0x5b}};

// The part of IDirectDraw7 the probe uses.
struct IDirectDraw7 : IUnknown {
  virtual HRESULT SetCooperativeLevel(HWND hWnd, DWORD dwFlags) = 0;
  virtual HRESULT GetAvailableVidMem(LPDDSCAPS2 lpDDSCaps2, LPDWORD lpdwTotal, LPDWORD lpdwFree) = 0;
};
typedef IDirectDraw7* LPDIRECTDRAW7;

typedef BOOL (*LPDDENUMCALLBACKEXA)(GUID* lpGUID, LPSTR lpDriverDescription, LPSTR lpDriverName, LPVOID lpContext,
                                    HMONITOR hm);

HRESULT DirectDrawCreateEx(GUID* lpGuid, LPVOID* lplpDD, REFIID iid, IUnknown* pUnkOuter);
HRESULT DirectDrawEnumerateExA(LPDDENUMCALLBACKEXA lpCallback, LPVOID lpContext, DWORD dwFlags);
typedef HRESULT (*LPDIRECTDRAWCREATEEX)(GUID*, LPVOID*, REFIID, IUnknown*);
typedef HRESULT (*LPDIRECTDRAWENUMERATEEXA)(LPDDENUMCALLBACKEXA, LPVOID, DWORD);

namespace plat::ddraw {

// One display driver as DirectDraw enumerates it.
struct Card {
  bool primary = false;            // enumerated with a NULL GUID (the primary display driver)
  GUID guid{};                     // the driver GUID of a secondary entry
  std::string description;         // "Headless Display Adapter"
  std::string driverName;          // "display" for the primary, "\\.\DISPLAY1" for devices
  HMONITOR monitor = nullptr;
  DWORD totalVideoMemory = 0;      // bytes, for every surface-capability set
  std::map<DWORD, DWORD> totalByCaps;  // dwCaps -> total, overriding totalVideoMemory
  bool createFails = false;        // DirectDrawCreateEx fails for this card
};

// The cards DirectDraw enumerates. Until set: the primary driver ("display", the first
// adapter's description and memory), then with DDENUM_ATTACHEDSECONDARYDEVICES one entry per
// Direct3D adapter (its device name, description and videoMemory).
void SetCards(const std::vector<Card>& cards);
// Back to the cards derived from the Direct3D adapters.
void UseAdapterCards();
std::vector<Card> Cards(DWORD enumerateFlags = DDENUM_ATTACHEDSECONDARYDEVICES);

// Whether "ddraw.dll" can be loaded (default true), and its exports by name
// ("DirectDrawCreateEx", "DirectDrawEnumerateExA"); nullptr for others or when unavailable.
void SetAvailable(bool available);
bool Available();
FARPROC Export(const char* name);

}  // namespace plat::ddraw
