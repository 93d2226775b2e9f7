// The framework's state, set-up, callbacks, timer, pause counts, getters and shutdown.
#include "platform/dxut/dxut_state.h"

#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "platform/d3d9/config.h"
#include "platform/dxut/dxut_enum.h"
#include "platform/journal.h"
#include "platform/text.h"
#include "platform/win32/windows_lite.h"

// Stays null until MakeDXUTState runs.
DXUTState* g_dxutState = nullptr;

// The object is created on the first call only. Each later call returns that same object and
// points g_dxutState at it again. It is never deleted.
DXUTState& MakeDXUTState() {
  static DXUTState* s = new DXUTState;  // lives until the process ends
  g_dxutState = s;
  return *s;
}

// ---------------------------------------------------------------------------------------------
// Callbacks
// ---------------------------------------------------------------------------------------------

void DXUTSetCallbackDeviceCreated(LPDXUTCALLBACKDEVICECREATED callback) { GetDXUTState().deviceCreatedFunc = callback; }
void DXUTSetCallbackDeviceReset(LPDXUTCALLBACKDEVICERESET callback) { GetDXUTState().deviceResetFunc = callback; }
void DXUTSetCallbackDeviceLost(LPDXUTCALLBACKDEVICELOST callback) { GetDXUTState().deviceLostFunc = callback; }
void DXUTSetCallbackDeviceDestroyed(LPDXUTCALLBACKDEVICEDESTROYED callback) {
  GetDXUTState().deviceDestroyedFunc = callback;
}
void DXUTSetCallbackMsgProc(LPDXUTCALLBACKMSGPROC callback) { GetDXUTState().windowMsgFunc = callback; }
void DXUTSetCallbackKeyboard(LPDXUTCALLBACKKEYBOARD callback) { GetDXUTState().keyboardFunc = callback; }
// The includeMouseMove flag is stored next to the callback, in notifyOnMouseMove.
void DXUTSetCallbackMouse(LPDXUTCALLBACKMOUSE callback, bool includeMouseMove) {
  GetDXUTState().mouseFunc = callback;
  GetDXUTState().notifyOnMouseMove = includeMouseMove;
}
void DXUTSetCallbackFrameRender(LPDXUTCALLBACKFRAMERENDER callback) { GetDXUTState().frameRenderFunc = callback; }
void DXUTSetCallbackFrameMove(LPDXUTCALLBACKFRAMEMOVE callback) { GetDXUTState().frameMoveFunc = callback; }

// ---------------------------------------------------------------------------------------------
// Timer
// ---------------------------------------------------------------------------------------------

CDXUTTimer::CDXUTTimer() {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  // A frequency of 0 or less is replaced by 1, so the divisions in every getter below never divide
  // by zero.
  m_frequency = f.QuadPart > 0 ? f.QuadPart : 1;
}

// While stopped, this returns the frozen stop time instead of the live counter. That makes GetTime
// and GetElapsedTime stand still during a pause.
LONGLONG CDXUTTimer::Now() const {
  if (m_stopped) return m_stopTime;
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t.QuadPart;
}

// Sets both the base and the last-elapsed mark to now and clears any stop, so GetTime starts again
// from 0.
void CDXUTTimer::Reset() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  m_base = m_lastElapsed = t.QuadPart;
  m_stopTime = 0;
  m_stopped = false;
}

void CDXUTTimer::Start() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  // Moves the base forward by the length of the stop, so GetTime leaves out the paused span.
  // Example: base 200, stopped at 1000, started at 1500. The base becomes 700, so the time reads
  // 1500-700=800 ticks, the same as at the stop. On a running timer this only restarts the elapsed
  // measurement.
  if (m_stopped) m_base += t.QuadPart - m_stopTime;
  m_stopTime = 0;
  m_lastElapsed = t.QuadPart;
  m_stopped = false;
}

void CDXUTTimer::Stop() {
  // A second Stop keeps the first stop time.
  if (m_stopped) return;
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  m_stopTime = m_lastElapsed = t.QuadPart;
  m_stopped = true;
}

// Steps the frozen time forward by a tenth of a second in ticks. With a frequency of 10,000,000
// that is 1,000,000 ticks. It only shows while stopped, because only then does Now read
// m_stopTime.
void CDXUTTimer::Advance() { m_stopTime += m_frequency / 10; }

// Reads the live counter even while stopped, and is not measured from the base.
double CDXUTTimer::GetAbsoluteTime() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return double(t.QuadPart) / double(m_frequency);
}

double CDXUTTimer::GetTime() { return double(Now() - m_base) / double(m_frequency); }

float CDXUTTimer::GetElapsedTime() {
  LONGLONG now = Now();
  double elapsed = double(now - m_lastElapsed) / double(m_frequency);
  m_lastElapsed = now;
  // A negative difference is reported as 0 rather than as a backward step.
  return elapsed < 0.0 ? 0.0f : float(elapsed);
}

// One clock reading serves all three values (the frame step asks for them once per turn).
void CDXUTTimer::GetTimeValues(double* time, double* absoluteTime, float* elapsedTime) {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  // While stopped, time and elapsedTime use the frozen stop time, but absoluteTime still comes
  // from the live reading t.
  LONGLONG now = m_stopped ? m_stopTime : t.QuadPart;
  double elapsed = double(now - m_lastElapsed) / double(m_frequency);
  m_lastElapsed = now;
  if (elapsed < 0.0) elapsed = 0.0;
  if (time) *time = double(now - m_base) / double(m_frequency);
  if (absoluteTime) *absoluteTime = double(t.QuadPart) / double(m_frequency);
  if (elapsedTime) *elapsedTime = float(elapsed);
}

CDXUTTimer* DXUTGetGlobalTimer() {
  // Created on first use and never deleted.
  static CDXUTTimer* timer = new CDXUTTimer;
  return timer;
}

// ---------------------------------------------------------------------------------------------
// Set-up
// ---------------------------------------------------------------------------------------------

namespace {

// "-name:value" with the name compared without regard to case; the value follows the colon.
bool OptionValue(const std::string& token, const char* name, std::string* value) {
  // Accepts either '-' or '/' as the option prefix.
  if (token.size() < 2 || (token[0] != '-' && token[0] != '/')) return false;
  std::string n = std::string(name) + ":";
  // The token must hold the prefix, the name and the colon; an empty value is allowed. Example:
  // "-width:800" against "width:" (6 chars) compares 6 chars after the '-' and returns substr(7) =
  // "800".
  if (token.size() < n.size() + 1) return false;
  if (plat::FoldCompareN(token.c_str() + 1, n.c_str(), n.size()) != 0) return false;
  *value = token.substr(n.size() + 1);
  return true;
}

// Text that is not a number gives 0.
int OptionInt(const std::string& value) { return std::atoi(value.c_str()); }

void ParseFrameworkCommandLine() {
  DXUTState& s = GetDXUTState();
  // The command line is split only at spaces and tabs. Tokens matching no option name are ignored.
  std::string line = plat::Utf16ToUtf8(GetCommandLineW());
  std::string token;
  auto take = [&] {
    if (token.empty()) return;
    std::string v;
    if (OptionValue(token, "startx", &v)) s.overrideStartX = OptionInt(v);
    else if (OptionValue(token, "starty", &v)) s.overrideStartY = OptionInt(v);
    else if (OptionValue(token, "width", &v)) s.overrideWidth = OptionInt(v);
    else if (OptionValue(token, "height", &v)) s.overrideHeight = OptionInt(v);
    else if (OptionValue(token, "quitafterframe", &v)) s.overrideQuitAfterFrame = OptionInt(v);
    else if (OptionValue(token, "constantframetime", &v)) {
      float t = float(std::atof(v.c_str()));
      // A value of zero, a negative value or text that is not a number falls back to 0.0333
      // seconds per frame.
      DXUTSetConstantFrameTime(true, t > 0.0f ? t : 0.0333f);
    }
    token.clear();
  };
  for (char c : line) {
    if (c == ' ' || c == '\t') take();
    else token.push_back(c);
  }
  // Handles the last token, which has no trailing separator.
  take();
}

}  // namespace

// The device stand-in sizes a windowed back buffer of size 0 after the window's client area.
void DXUTInstallClientSizeProvider() {
  plat::d3d::SetClientSizeProvider([](HWND wnd, UINT* width, UINT* height) {
    RECT rc;
    // Returns false when there is no window or GetClientRect fails, leaving width and height
    // unwritten.
    if (!wnd || !GetClientRect(wnd, &rc)) return false;
    *width = UINT(rc.right - rc.left);
    *height = UINT(rc.bottom - rc.top);
    return true;
  });
}

// Parses the command line before anything else, then installs the client-size provider. The
// Direct3D object is created only if none exists yet.
HRESULT DXUTInit(bool parseCommandLine, bool handleDefaultHotkeys, bool showMsgBoxOnError) {
  DXUTState& s = GetDXUTState();
  s.handleDefaultHotkeys = handleDefaultHotkeys;
  s.showMsgBoxOnError = showMsgBoxOnError;
  if (parseCommandLine) ParseFrameworkCommandLine();
  InitCommonControls();
  DXUTInstallClientSizeProvider();
  if (!s.d3d) s.d3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (!s.d3d) {
    // On failure the error goes through the registered error-box upcall, and inited is left
    // unchanged.
    EngineErrorBox(DXUTERR_NODIRECT3D);
    return DXUTERR_NODIRECT3D;
  }
  // Only the first successful init resets the global timer, so calling DXUTInit again does not
  // rewind framework time.
  if (!s.inited) DXUTGetGlobalTimer()->Reset();
  s.inited = true;
  return S_OK;
}

void DXUTSetCursorSettings(bool showCursorWhenFullScreen, bool clipCursorWhenFullScreen) {
  DXUTState& s = GetDXUTState();
  s.showCursorWhenFullScreen = showCursorWhenFullScreen;
  s.clipCursorWhenFullScreen = clipCursorWhenFullScreen;
}

void DXUTPause(bool pauseTime, bool pauseRendering) {
  DXUTState& s = GetDXUTState();
  // Every call moves both counts by one: up for true, down for false, never below 0. Example:
  // Pause(true,true) twice, then Pause(false,false) once, leaves both counts at 1, so both stay
  // paused. Pause(true,false) raises the time count and lowers the rendering count.
  s.pauseTimeCount += pauseTime ? 1 : -1;
  if (s.pauseTimeCount < 0) s.pauseTimeCount = 0;
  s.pauseRenderingCount += pauseRendering ? 1 : -1;
  if (s.pauseRenderingCount < 0) s.pauseRenderingCount = 0;
  // The timer is stopped while any time pause is held and started otherwise, on every call.
  if (s.pauseTimeCount > 0)
    DXUTGetGlobalTimer()->Stop();
  else
    DXUTGetGlobalTimer()->Start();
  s.renderingPaused = s.pauseRenderingCount > 0;
  s.timePaused = s.pauseTimeCount > 0;
}

bool DXUTIsRenderingPaused() { return GetDXUTState().renderingPaused; }
bool DXUTIsTimePaused() { return GetDXUTState().timePaused; }

void DXUTSetConstantFrameTime(bool constantFrameTime, float timePerFrame) {
  // Only stores the flag and the period.
  GetDXUTState().constantFrameTime = constantFrameTime;
  GetDXUTState().timePerFrame = timePerFrame;
}

void DXUTAllowShortcutKeys(bool allow) { GetDXUTState().allowShortcutKeys = allow; }

// ---------------------------------------------------------------------------------------------
// Framework timers
// ---------------------------------------------------------------------------------------------

HRESULT DXUTSetTimer(LPDXUTCALLBACKTIMER callback, float timeoutInSecs, UINT* idEvent) {
  // A null callback is rejected before an id is used.
  if (!callback) return E_INVALIDARG;
  DXUTState& s = GetDXUTState();
  // The countdown starts at the full timeout. Ids come from an ever-increasing counter and are not
  // reused.
  DXUTTimerRecord t{callback, timeoutInSecs, timeoutInSecs, true, s.nextTimerId++};
  s.timers.push_back(t);
  if (idEvent) *idEvent = t.id;
  return S_OK;
}

// Killing only disables the record, so indices held by DXUTHandleTimers stay valid. Killing an
// already-disabled timer still returns S_OK; an unknown id returns E_INVALIDARG.
HRESULT DXUTKillTimer(UINT idEvent) {
  for (DXUTTimerRecord& t : GetDXUTState().timers)
    if (t.id == idEvent) {
      t.enabled = false;
      return S_OK;
    }
  return E_INVALIDARG;
}

// Each enabled timer loses this frame's elapsed time. Once it drops below zero it is reloaded with
// the full timeout (the overshoot is dropped) and its callback runs. Example: timeout 1.0 at 0.4 s
// per frame gives 0.6, then 0.2, then -0.2, so it fires on the third frame. Timers added by a
// callback wait until the next call.
void DXUTHandleTimers() {
  DXUTState& s = GetDXUTState();
  const float elapsed = s.elapsedTime;
  // A callback may set or kill timers: walk by index over the records present now.
  const size_t n = s.timers.size();
  for (size_t i = 0; i < n; ++i) {
    if (!s.timers[i].enabled) continue;
    s.timers[i].countdown -= elapsed;
    if (s.timers[i].countdown < 0.0f) {
      s.timers[i].countdown = s.timers[i].timeoutInSecs;
      s.timers[i].callback(s.timers[i].id);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Getters
// ---------------------------------------------------------------------------------------------

IDirect3D9* DXUTGetD3DObject() { return GetDXUTState().d3d; }
IDirect3DDevice9* DXUTGetD3DDevice() { return GetDXUTState().device; }
HWND DXUTGetHWND() {
  const DXUTState& s = GetDXUTState();
  // Chooses the device window for the current windowed or full-screen mode.
  HWND device = DXUTIsWindowed() ? s.hwndDeviceWindowed : s.hwndDeviceFullScreen;
  return device ? device : s.hwndFocus;  // a window given as focus window only is the main window too
}
HWND DXUTGetHWNDFocus() { return GetDXUTState().hwndFocus; }
HWND DXUTGetHWNDDeviceWindowed() { return GetDXUTState().hwndDeviceWindowed; }
HWND DXUTGetHWNDDeviceFullScreen() { return GetDXUTState().hwndDeviceFullScreen; }
const D3DSURFACE_DESC* DXUTGetBackBufferSurfaceDesc() { return &GetDXUTState().backBufferDesc; }
const D3DCAPS9* DXUTGetDeviceCaps() { return &GetDXUTState().caps; }

DXUTDeviceSettings DXUTGetDeviceSettings() {
  const DXUTState& s = GetDXUTState();
  // Before any settings exist, a value-initialized settings struct is returned.
  if (s.hasSettings) return s.settings;
  return DXUTDeviceSettings{};
}

D3DPRESENT_PARAMETERS DXUTGetPresentParameters() { return DXUTGetDeviceSettings().pp; }

bool DXUTIsWindowed() {
  const DXUTState& s = GetDXUTState();
  // Counts as windowed until device settings exist.
  return !s.hasSettings || s.settings.pp.Windowed != FALSE;
}

bool DXUTIsActive() { return GetDXUTState().active; }
RECT DXUTGetWindowClientRect() { return GetDXUTState().windowClientRect; }
bool DXUTIsInsideDeviceCallback() { return GetDXUTState().insideDeviceCallback; }
bool DXUTSetInsideDeviceCallback(bool inside) {
  DXUTState& s = GetDXUTState();
  // Returns the previous value so the caller can restore it after its device callback.
  const bool was = s.insideDeviceCallback;
  s.insideDeviceCallback = inside;
  return was;
}
int DXUTGetExitCode() { return GetDXUTState().exitCode; }
double DXUTGetTime() { return GetDXUTState().time; }
float DXUTGetElapsedTime() { return GetDXUTState().elapsedTime; }
float DXUTGetFPS() { return GetDXUTState().fps; }
const WCHAR* DXUTGetFrameStats() { return GetDXUTState().frameStats; }
const WCHAR* DXUTGetWindowTitle() { return GetDXUTState().windowTitle; }

bool DXUTIsMouseButtonDown(BYTE vk) {
  // Buttons are stored in the order left, middle, right, X1, X2.
  const bool* b = GetDXUTState().mouseButtons;
  switch (vk) {
    case VK_LBUTTON:
      return b[0];
    case VK_MBUTTON:
      return b[1];
    case VK_RBUTTON:
      return b[2];
    case VK_XBUTTON1:
      return b[3];
    case VK_XBUTTON2:
      return b[4];
    default:
      return false;
  }
}

CD3DEnumeration* DXUTGetEnumeration() {
  DXUTState& s = GetDXUTState();
  // The enumeration object is created on first use. Enumeration runs once a Direct3D object exists
  // and has not run before, filtered by isDeviceAcceptableFunc.
  if (!s.enumeration) s.enumeration = std::make_unique<CD3DEnumeration>();
  if (!s.enumeration->HasEnumerated() && s.d3d) s.enumeration->Enumerate(s.d3d, s.isDeviceAcceptableFunc);
  return s.enumeration.get();
}

// ---------------------------------------------------------------------------------------------
// Shutdown
// ---------------------------------------------------------------------------------------------

void DXUTShutdown(int exitCode) {
  // Order: close the main window, keep a nonzero exit code, clean up the 3D environment through
  // the upcall, allow shortcut keys again, drop the enumeration, then release Direct3D.
  DXUTState& s = GetDXUTState();
  plat::Journal("dxut:Shutdown");
  HWND wnd = DXUTGetHWND();
  if (wnd) SendMessageW(wnd, WM_CLOSE, 0, 0);
  // An exit code stored by an error must survive the shutdown that follows it.
  if (exitCode != 0) s.exitCode = exitCode;
  EngineCleanup3DEnvironment(true);
  DXUTAllowShortcutKeys(true);
  s.enumeration.reset();
  if (s.d3d) {
    IDirect3D9* d3d = s.d3d;
    // The stored pointer is cleared before Release, so getters return null from here on and a
    // second shutdown skips the release.
    s.d3d = nullptr;
    d3d->Release();
  }
}

namespace {
// Outside DXUTState: the registration outlives the framework's state starting over.
DXUTUpcalls g_engineVersions;  // constant-initialized: set from any start-up code
}  // namespace

bool DXUTIsKeyDown(BYTE vk) {
  // Mouse buttons come from the framework's own state; every other key is asked of the registered
  // upcall.
  if (vk == VK_LBUTTON || vk == VK_RBUTTON || vk == VK_MBUTTON || vk == VK_XBUTTON1 || vk == VK_XBUTTON2)
    return DXUTIsMouseButtonDown(vk);
  // Returns false when no key upcall is registered.
  return g_engineVersions.key_is_held && g_engineVersions.key_is_held(vk);
}

void DXUTReportKey(BYTE vk, bool down) {
  if (g_engineVersions.key_set_held) g_engineVersions.key_set_held(vk, down);
}

// Copies the whole set. Any member left null turns its wrapper below into a no-op, or into E_FAIL
// for the ones that return HRESULT.
void DXUTRegisterUpcalls(const DXUTUpcalls& upcalls) { g_engineVersions = upcalls; }

void EngineErrorBox(HRESULT hr) {
  if (g_engineVersions.error_box) g_engineVersions.error_box(hr);
}

void EngineCleanup3DEnvironment(bool releaseSettings) {
  if (g_engineVersions.cleanup_3d_environment) g_engineVersions.cleanup_3d_environment(releaseSettings);
}

void EngineUpdateFrameStatsText() {
  if (g_engineVersions.update_frame_stats_text) g_engineVersions.update_frame_stats_text();
}

HRESULT EngineCreateWindow() {
  // Returns E_FAIL when no window-creation upcall is registered.
  return g_engineVersions.create_window ? g_engineVersions.create_window() : E_FAIL;
}

HRESULT EngineCreateDialogTexture(UINT index) {
  return g_engineVersions.create_dialog_texture ? g_engineVersions.create_dialog_texture(index) : E_FAIL;
}
