/*
 * Checks the emulated DirectDraw entry points against adapters taken from the Direct3D
 * configuration. It covers enumeration order and stopping, creating objects by GUID, video memory
 * per card, explicitly configured cards, the library's export table and its availability switch.
 * The fixture installs two adapters and switches the DirectDraw layer to build its cards from them
 * before each test. The last test sets a process-wide processor speed and then clears it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cpu_speed.h"
#include "platform/d3d9/config.h"
#include "platform/d3d9/ddraw.h"

namespace {

// One record per enumeration callback. hasGuid is false for the primary driver, which is reported
// with a null GUID.
struct Seen {
  bool hasGuid;
  std::string description, name;
};

// Appends each reported driver to the vector passed as context. It returns TRUE while fewer than
// 10 are stored, so with the fixture's three drivers the enumeration runs to its end.
BOOL Collect(GUID* guid, LPSTR description, LPSTR name, LPVOID ctx, HMONITOR) {
  auto* seen = static_cast<std::vector<Seen>*>(ctx);
  seen->push_back({guid != nullptr, description, name});
  return seen->size() < 10;
}

class DirectDrawProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::d3d::Adapter a0 = plat::d3d::Adapter::Standard(0);
    // The two adapters differ in memory (120u << 20 is 120 MiB, 48u << 20 is 48 MiB) and the
    // second also in description, so each entry can be told apart.
    a0.videoMemory = 120u << 20;
    plat::d3d::Adapter a1 = plat::d3d::Adapter::Standard(1);
    a1.description = "Second card";
    a1.videoMemory = 48u << 20;
    plat::d3d::SetAdapters({a0, a1});
    plat::ddraw::UseAdapterCards();
    plat::ddraw::SetAvailable(true);
  }
};

TEST_F(DirectDrawProbe, EnumeratesThePrimaryDriverThenEachAdapter) {
  std::vector<Seen> seen;
  // With DDENUM_ATTACHEDSECONDARYDEVICES the primary driver comes first, without a GUID. Then
  // comes one entry per adapter, named by display number, so two adapters give three callbacks.
  ASSERT_EQ(DirectDrawEnumerateExA(Collect, &seen, DDENUM_ATTACHEDSECONDARYDEVICES), DD_OK);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_FALSE(seen[0].hasGuid);
  EXPECT_EQ(seen[0].name, "display");
  EXPECT_TRUE(seen[1].hasGuid);
  EXPECT_EQ(seen[1].name, "\\\\.\\DISPLAY1");
  EXPECT_EQ(seen[2].description, "Second card");
  EXPECT_EQ(seen[2].name, "\\\\.\\DISPLAY2");

  seen.clear();
  // Without the flag only the primary driver is reported. A null callback is rejected with
  // DDERR_INVALIDPARAMS.
  ASSERT_EQ(DirectDrawEnumerateExA(Collect, &seen, 0), DD_OK);
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(DirectDrawEnumerateExA(nullptr, nullptr, 0), DDERR_INVALIDPARAMS);
}

// Counts the call and returns FALSE, which ends the enumeration after the first driver.
BOOL StopAfterFirst(GUID*, LPSTR, LPSTR, LPVOID ctx, HMONITOR) {
  ++*static_cast<int*>(ctx);
  return FALSE;
}

TEST_F(DirectDrawProbe, CallbackCanStopTheEnumeration) {
  int calls = 0;
  ASSERT_EQ(DirectDrawEnumerateExA(StopAfterFirst, &calls, DDENUM_ATTACHEDSECONDARYDEVICES), DD_OK);
  EXPECT_EQ(calls, 1);
}

TEST_F(DirectDrawProbe, ObjectsReportTheirCardsVideoMemory) {
  IDirectDraw7* dd = nullptr;
  // A null GUID creates the object for the primary driver, which answers with adapter 0's 120 MiB.
  ASSERT_EQ(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&dd), IID_IDirectDraw7, nullptr), DD_OK);
  ASSERT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
  DDSCAPS2 caps{};
  caps.dwCaps = DDSCAPS_VIDEOMEMORY | DDSCAPS_PRIMARYSURFACE;
  DWORD total = 0, free = 0;
  ASSERT_EQ(dd->GetAvailableVidMem(&caps, &total, &free), DD_OK);
  EXPECT_EQ(total, 120u << 20);
  // Release returning 0 shows that creation handed out the only reference.
  EXPECT_EQ(dd->Release(), 0u);

  // A secondary driver is created by the GUID its enumeration handed out.
  struct Ctx {
    GUID guid;
    bool found = false;
  } ctx;
  // Keeps the GUID of the entry named for the second display and returns TRUE so every entry is
  // still visited.
  auto grab = [](GUID* g, LPSTR, LPSTR name, LPVOID c, HMONITOR) -> BOOL {
    auto* x = static_cast<Ctx*>(c);
    if (g && std::string(name) == "\\\\.\\DISPLAY2") {
      x->guid = *g;
      x->found = true;
    }
    return TRUE;
  };
  ASSERT_EQ(DirectDrawEnumerateExA(grab, &ctx, DDENUM_ATTACHEDSECONDARYDEVICES), DD_OK);
  ASSERT_TRUE(ctx.found);
  ASSERT_EQ(DirectDrawCreateEx(&ctx.guid, reinterpret_cast<void**>(&dd), IID_IDirectDraw7, nullptr), DD_OK);
  ASSERT_EQ(dd->GetAvailableVidMem(&caps, &total, nullptr), DD_OK);
  EXPECT_EQ(total, 48u << 20);
  dd->Release();

  // A GUID that no enumeration reported fails with DDERR_INVALIDDIRECTDRAWGUID. Asking for
  // IID_IUnknown instead of IID_IDirectDraw7 is refused as invalid parameters.
  GUID unknown = {1, 2, 3, {4}};
  EXPECT_EQ(DirectDrawCreateEx(&unknown, reinterpret_cast<void**>(&dd), IID_IDirectDraw7, nullptr),
            DDERR_INVALIDDIRECTDRAWGUID);
  EXPECT_EQ(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&dd), IID_IUnknown, nullptr), DDERR_INVALIDPARAMS);
}

TEST_F(DirectDrawProbe, ConfiguredCardsAnswerPerSurfaceCapabilities) {
  plat::ddraw::Card primary;
  primary.primary = true;
  primary.driverName = "display";
  primary.totalVideoMemory = 0;
  // In the loop below only the caps value equal to this key reports 10 MiB. The superset
  // 0x10007000 and the other values get the card's totalVideoMemory of 0.
  primary.totalByCaps = {{0x10005000, 10u << 20}};
  plat::ddraw::Card broken;
  broken.guid = {9, 9, 9, {9}};
  broken.driverName = "\\\\.\\DISPLAY1";
  broken.createFails = true;
  plat::ddraw::SetCards({primary, broken});

  IDirectDraw7* dd = nullptr;
  ASSERT_EQ(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&dd), IID_IDirectDraw7, nullptr), DD_OK);
  const DWORD capsSets[] = {0x4200, 0x10007000, 0x10005000, 0x10004040};
  const DWORD expected[] = {0, 0, 10u << 20, 0};
  for (int i = 0; i < 4; ++i) {
    DDSCAPS2 caps{};
    caps.dwCaps = capsSets[i];
    // total starts at 123, so a result of 0 proves the call wrote the field.
    DWORD total = 123;
    ASSERT_EQ(dd->GetAvailableVidMem(&caps, &total, nullptr), DD_OK);
    EXPECT_EQ(total, expected[i]) << std::hex << capsSets[i];
  }
  dd->Release();
  // A card marked createFails makes creation by its GUID fail with DDERR_NODIRECTDRAWHW and sets
  // the out pointer to null.
  EXPECT_EQ(DirectDrawCreateEx(&broken.guid, reinterpret_cast<void**>(&dd), IID_IDirectDraw7, nullptr),
            DDERR_NODIRECTDRAWHW);
  EXPECT_EQ(dd, nullptr);
}

TEST_F(DirectDrawProbe, LibraryExportsAndAvailability) {
  // Export maps names to the functions it serves; DirectDrawCreate is not one of them. After
  // SetAvailable(false) the lookup of DirectDrawCreateEx also gives null.
  EXPECT_EQ(plat::ddraw::Export("DirectDrawCreateEx"), reinterpret_cast<FARPROC>(&DirectDrawCreateEx));
  auto enumerate = reinterpret_cast<LPDIRECTDRAWENUMERATEEXA>(plat::ddraw::Export("DirectDrawEnumerateExA"));
  ASSERT_NE(enumerate, nullptr);
  std::vector<Seen> seen;
  ASSERT_EQ(enumerate(Collect, &seen, 0), DD_OK);
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(plat::ddraw::Export("DirectDrawCreate"), nullptr);
  plat::ddraw::SetAvailable(false);
  EXPECT_FALSE(plat::ddraw::Available());
  EXPECT_EQ(plat::ddraw::Export("DirectDrawCreateEx"), nullptr);
}

TEST(ProcessorSpeed, ConfiguredValueWins) {
  // A nonzero configured speed is returned as is. Setting 0 clears it, after which the measured
  // value is only checked to be below 100000.
  plat::SetProcessorMHz(2394);
  EXPECT_EQ(plat::MeasureProcessorMHz(), 2394u);
  plat::SetProcessorMHz(0);
  EXPECT_LT(plat::MeasureProcessorMHz(), 100000u);  // the machine's value, whatever it is
}

}  // namespace
