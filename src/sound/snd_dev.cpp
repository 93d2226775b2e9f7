// The list of sound devices and device creation.
#include <cstring>

#include "base/dbg_console.h"
#include "platform/journal.h"
#include "sound/snd_main.h"
#include "base/engine_host.h"

namespace {

constexpr const char* kFile = ".\\snd_dev";
constexpr int kLineCreateChosen = 96;
constexpr int kLineCreateDefault = 102;

struct Found {
  int count = 0;
  GUID guids[SND_MAX_DEVICES];
  WCHAR names[SND_MAX_DEVICES][255];
};

BOOL EnumCallback(LPGUID guid, LPCWSTR description, LPCWSTR, LPVOID context) {
  Found* f = static_cast<Found*>(context);
  if (!guid || f->count >= SND_MAX_DEVICES) return TRUE;
  f->guids[f->count] = *guid;
  int n = 0;
  if (description)
    for (; n < 254 && description[n]; ++n) f->names[f->count][n] = description[n];
  f->names[f->count][n] = 0;
  ++f->count;
  return TRUE;
}

}  // namespace

HRESULT SND_CSound::EnumDevices() {
  Found found{};
  HRESULT hr = DirectSoundEnumerateW(EnumCallback, &found);
  m_deviceCount = 0;
  for (int i = 0; i < found.count; ++i) {
    // Only devices that can really be opened are offered.
    CSoundDevice trial;
    if (FAILED(trial.Init(g_main_hwnd, DSSCL_PRIORITY, &found.guids[i]))) continue;
    m_deviceGuids[m_deviceCount] = found.guids[i];
    std::memcpy(m_deviceNames[m_deviceCount], found.names[i], sizeof found.names[i]);
    ++m_deviceCount;
  }
  return hr;
}

void SND_CSound::DestroyDevice() {
  FreeDirectSound();
  plat::Journal("snd:DestroyDevice");
}

int SND_CSound::CreateDevice(HWND wnd, int device) {
  FreeDirectSound();
  plat::Journal("snd:CreateDevice %d", device);
  // The listener is always asked for: without it the default 3D record stays invalid (3D notes
  // would be refused) and deferred 3D settings would never be committed.
  if (device >= 1 && device <= m_deviceCount) {
    const WCHAR* name = m_deviceNames[device - 1];
    S_ConsolePrintfI(u"Create sound device %s\n", name);
    if (FAILED(InitDirectSound(wnd, &m_deviceGuids[device - 1], true, true)) && !m_manager) {
      S_ConsoleLocation(kLineCreateChosen, "SND_CSound::CreateDevice", kFile);
      S_ConsolePrintfE(u"Error creating sound device %s\n", name);
    }
  } else if (FAILED(InitDirectSound(wnd, nullptr, true, true)) && !m_manager) {
    S_ConsoleLocation(kLineCreateDefault, "SND_CSound::CreateDevice", kFile);
    S_ConsolePrintfE("Error creating sound device \n");
  }
  return 0;
}
