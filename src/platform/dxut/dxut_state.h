// The sample framework's own state: window handles, the Direct3D object and device, the current
// settings, flags, callbacks, timing, statistics and input state. The framework and the engine's
// versions of its functions (src/framework) read and write it directly.
#pragma once
#include <memory>
#include <vector>

#include "platform/dxut/dxut.h"
#include "platform/dxut/dxut_enum.h"

struct DXUTTimerRecord {
  LPDXUTCALLBACKTIMER callback;
  float timeoutInSecs;
  float countdown;
  bool enabled;
  UINT id;
};

struct DXUTState {
  // Windows.
  HWND hwndFocus = nullptr;
  HWND hwndDeviceWindowed = nullptr;
  HWND hwndDeviceFullScreen = nullptr;
  HMENU menu = nullptr;
  HINSTANCE instance = nullptr;
  WCHAR windowTitle[256] = {};
  RECT windowClientRect = {};  // as recorded at window creation
  RECT windowRect = {};

  // Direct3D, the device and its settings.
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  std::unique_ptr<CD3DEnumeration> enumeration;
  bool hasSettings = false;
  DXUTDeviceSettings settings = {};
  D3DSURFACE_DESC backBufferDesc = {};
  D3DCAPS9 caps = {};
  UINT windowedWidthAtModeChange = 0;  // the windowed back-buffer size before going full screen
  UINT windowedHeightAtModeChange = 0;
  UINT fullScreenWidthAtModeChange = 0;
  UINT fullScreenHeightAtModeChange = 0;

  // Flags.
  bool inited = false;
  bool windowCreated = false;
  bool deviceCreated = false;
  bool deviceCreateCalled = false;
  bool insideDeviceCallback = false;
  bool insideMainloop = false;
  bool deviceLost = false;
  bool deviceObjectsCreated = false;
  bool deviceObjectsReset = false;
  bool active = true;
  bool minimized = false;
  bool maximized = false;
  bool inSizeMove = false;
  bool ignoreSizeChange = false;
  bool renderingPaused = false;
  bool timePaused = false;
  int pauseRenderingCount = 0;
  int pauseTimeCount = 0;
  bool showMsgBoxOnError = true;
  bool handleDefaultHotkeys = true;
  bool allowShortcutKeys = true;
  bool showCursorWhenFullScreen = false;
  bool clipCursorWhenFullScreen = false;
  bool notifyOnMouseMove = false;
  int exitCode = 0;

  // Command-line overrides (0 or -1: none).
  int overrideStartX = -1;
  int overrideStartY = -1;
  int overrideWidth = 0;
  int overrideHeight = 0;
  int overrideQuitAfterFrame = 0;

  // Callbacks.
  LPDXUTCALLBACKISDEVICEACCEPTABLE isDeviceAcceptableFunc = nullptr;
  LPDXUTCALLBACKMODIFYDEVICESETTINGS modifyDeviceSettingsFunc = nullptr;
  LPDXUTCALLBACKDEVICECREATED deviceCreatedFunc = nullptr;
  LPDXUTCALLBACKDEVICERESET deviceResetFunc = nullptr;
  LPDXUTCALLBACKDEVICELOST deviceLostFunc = nullptr;
  LPDXUTCALLBACKDEVICEDESTROYED deviceDestroyedFunc = nullptr;
  LPDXUTCALLBACKFRAMEMOVE frameMoveFunc = nullptr;
  LPDXUTCALLBACKFRAMERENDER frameRenderFunc = nullptr;
  LPDXUTCALLBACKMSGPROC windowMsgFunc = nullptr;
  LPDXUTCALLBACKKEYBOARD keyboardFunc = nullptr;
  LPDXUTCALLBACKMOUSE mouseFunc = nullptr;

  // Timing and statistics.
  bool constantFrameTime = false;
  float timePerFrame = 0.0333f;
  double time = 0.0;
  double absoluteTime = 0.0;
  float elapsedTime = 0.0f;
  float fps = 0.0f;
  double lastStatsUpdateTime = 0.0;
  DWORD lastStatsUpdateFrames = 0;
  int currentFrameNumber = 0;
  WCHAR staticFrameStats[256] = {};
  WCHAR frameStats[256] = {};
  std::vector<DXUTTimerRecord> timers;
  UINT nextTimerId = 1;

  // Input.
  bool mouseButtons[5] = {};
};

// Marks the span of a device callback. The mark goes however the callback is left: a script error
// raised inside one unwinds through the framework, and a mark left standing would refuse every later
// device creation and main-loop start.
class DXUTDeviceCallbackScope {
 public:
  explicit DXUTDeviceCallbackScope(DXUTState& s) : s_(s), was_(s.insideDeviceCallback) { s.insideDeviceCallback = true; }
  ~DXUTDeviceCallbackScope() { s_.insideDeviceCallback = was_; }
  DXUTDeviceCallbackScope(const DXUTDeviceCallbackScope&) = delete;
  DXUTDeviceCallbackScope& operator=(const DXUTDeviceCallbackScope&) = delete;

 private:
  DXUTState& s_;
  bool was_;
};

// Built on first use and kept until the process ends; every frame asks for it several times, so
// after the first call it is one load.
DXUTState& MakeDXUTState();
extern DXUTState* g_dxutState;
inline DXUTState& GetDXUTState() { return g_dxutState ? *g_dxutState : MakeDXUTState(); }

// The engine's versions the framework calls, through the table of calls upward (DXUTUpcalls); each
// does nothing, and the window's and a dialog texture's creation fail with E_FAIL, while its entry
// is not registered.
void EngineErrorBox(HRESULT hr);
void EngineCleanup3DEnvironment(bool releaseSettings);
void EngineUpdateFrameStatsText();
HRESULT EngineCreateWindow();
HRESULT EngineCreateDialogTexture(UINT index);
