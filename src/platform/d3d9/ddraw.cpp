/*
 * Answers the DirectDraw 7 probe from a table of display cards kept in process-wide state: either
 * a list set by SetCards or, when none is set, one rebuilt from the Direct3D adapters on each
 * call. DirectDrawEnumerateExA passes each entry of Cards(flags) to the caller's callback.
 * DirectDrawCreateEx looks a card up by GUID in the full list and wraps a copy of it in a
 * DirectDraw object, whose GetAvailableVidMem reports that card's memory. Export hands out these
 * two entry points by name, and only while the library is marked available.
 */
#include "platform/d3d9/ddraw.h"

#include <cstring>
#include <optional>

#include "platform/d3d9/config.h"
#include "platform/journal.h"

namespace plat::ddraw {
namespace {

struct DdrawState {
  std::optional<std::vector<Card>> cards;  // empty: derived from the adapters
  bool available = true;
};

DdrawState& State() {
  // Allocated once and never deleted, so the state stays usable even while other static objects
  // are being destroyed.
  static DdrawState* s = new DdrawState;
  return *s;
}

// Every secondary entry gets the same GUID except for its last byte, which is ordinal + 1: adapter
// 0 ends in 1, adapter 2 ends in 3.
GUID DriverGuid(UINT ordinal) {
  GUID g = {0xdd7a0000, 0x0001, 0x0001, {0x80, 0, 0, 0, 0, 0, 0, 0}};
  g.Data4[7] = BYTE(ordinal + 1);
  return g;
}

std::vector<Card> AdapterCards(DWORD flags) {
  std::vector<Card> cards;
  const auto& adapters = plat::d3d::Adapters();
  if (adapters.empty()) return cards;
  // The primary entry keeps the zero GUID and no monitor. With the flag, adapter 0 is listed a
  // second time as a secondary entry with its own GUID and device name.
  Card primary;
  primary.primary = true;
  primary.description = adapters[0].description;
  primary.driverName = "display";
  primary.totalVideoMemory = adapters[0].videoMemory;
  cards.push_back(primary);
  if (flags & DDENUM_ATTACHEDSECONDARYDEVICES) {
    for (UINT i = 0; i < adapters.size(); ++i) {
      Card c;
      c.guid = DriverGuid(i);
      c.description = adapters[i].description;
      c.driverName = adapters[i].deviceName;
      c.monitor = adapters[i].monitor;
      c.totalVideoMemory = adapters[i].videoMemory;
      cards.push_back(c);
    }
  }
  return cards;
}

class DirectDraw final : public ComObject<IDirectDraw7, IID_IUnknown, IID_IDirectDraw7> {
 public:
  explicit DirectDraw(const Card& card) : card_(card) {}
  HRESULT SetCooperativeLevel(HWND hWnd, DWORD dwFlags) override {
    if ((dwFlags & DDSCL_EXCLUSIVE) && !hWnd) return DDERR_INVALIDPARAMS;
    return DD_OK;
  }
  HRESULT GetAvailableVidMem(LPDDSCAPS2 caps, LPDWORD total, LPDWORD free) override {
    if (!caps) return DDERR_INVALIDPARAMS;
    // Only an exact match of the whole dwCaps value selects an override. Free memory is always
    // reported equal to the total.
    auto it = card_.totalByCaps.find(caps->dwCaps);
    DWORD t = it != card_.totalByCaps.end() ? it->second : card_.totalVideoMemory;
    if (total) *total = t;
    if (free) *free = t;
    return DD_OK;
  }

 private:
  Card card_;
};

}  // namespace

void SetCards(const std::vector<Card>& cards) { State().cards = cards; }

void UseAdapterCards() { State().cards.reset(); }

std::vector<Card> Cards(DWORD flags) {
  const auto& cards = State().cards;
  if (!cards) return AdapterCards(flags);
  // Without the flag, only cards marked primary are returned, and a configured list may hold none
  // or several of them.
  if (flags & DDENUM_ATTACHEDSECONDARYDEVICES) return *cards;
  std::vector<Card> primaries;
  for (const Card& c : *cards)
    if (c.primary) primaries.push_back(c);
  return primaries;
}

void SetAvailable(bool available) { State().available = available; }

bool Available() { return State().available; }

FARPROC Export(const char* name) {
  if (!State().available || !name) return nullptr;
  if (std::strcmp(name, "DirectDrawCreateEx") == 0) return reinterpret_cast<FARPROC>(&DirectDrawCreateEx);
  if (std::strcmp(name, "DirectDrawEnumerateExA") == 0) return reinterpret_cast<FARPROC>(&DirectDrawEnumerateExA);
  return nullptr;
}

}  // namespace plat::ddraw

HRESULT DirectDrawEnumerateExA(LPDDENUMCALLBACKEXA lpCallback, LPVOID lpContext, DWORD dwFlags) {
  if (!lpCallback) return DDERR_INVALIDPARAMS;
  plat::Journal("ddraw:DirectDrawEnumerateExA 0x%X", unsigned(dwFlags));
  for (plat::ddraw::Card c : plat::ddraw::Cards(dwFlags)) {
    // The callback receives writable strings, as the real one does; copies keep the table intact.
    std::string description = c.description, name = c.driverName;
    GUID guid = c.guid;
    // A FALSE return from the callback ends the walk early. The primary card is always passed with
    // a NULL GUID.
    if (!lpCallback(c.primary ? nullptr : &guid, description.data(), name.data(), lpContext, c.monitor)) break;
  }
  return DD_OK;
}

HRESULT DirectDrawCreateEx(GUID* lpGuid, LPVOID* lplpDD, REFIID iid, IUnknown* pUnkOuter) {
  if (!lplpDD || pUnkOuter) return DDERR_INVALIDPARAMS;
  *lplpDD = nullptr;
  if (!(iid == IID_IDirectDraw7)) return DDERR_INVALIDPARAMS;
  // The lookup uses the full list whatever flags an earlier enumeration used. A NULL GUID picks
  // the first primary card; any other GUID picks only a non-primary card with an equal GUID.
  for (const plat::ddraw::Card& c : plat::ddraw::Cards(DDENUM_ATTACHEDSECONDARYDEVICES)) {
    bool match = lpGuid ? (!c.primary && c.guid == *lpGuid) : c.primary;
    if (!match) continue;
    if (c.createFails) return DDERR_NODIRECTDRAWHW;
    *lplpDD = static_cast<IDirectDraw7*>(new plat::ddraw::DirectDraw(c));
    return DD_OK;
  }
  return DDERR_INVALIDDIRECTDRAWGUID;
}
