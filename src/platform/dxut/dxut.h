// The sample framework as the engine uses it: set-up and callbacks, device settings and their
// search over the enumerated hardware, device creation, reset and change, the timer, the key and
// mouse-button state, frame statistics and the getters.
//
// Ten functions of the framework are the engine's own versions (framework/dxut_engine.h): the
// error box, the device clean-up, the two halves of the main loop, the render step, the present,
// the static statistics text, the window procedure, the window creation and the dialog textures'
// creation. Five of them the framework itself calls (a failed device change shows the error box, the
// device's creation needs a window, a dialog its textures, ...): they reach it through the table of
// calls upward (DXUTUpcalls) that the application registers at start-up.
//
// Journal entries: "dxut:Shutdown", "dxut:ToggleFullScreen".
#pragma once
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/win32/winuser.h"

// ---- Result codes ---------------------------------------------------------------------------
#define DXUTERR_NODIRECT3D ((HRESULT)0x80040901)
#define DXUTERR_NOCOMPATIBLEDEVICES ((HRESULT)0x80040902)
#define DXUTERR_MEDIANOTFOUND ((HRESULT)0x80040903)
#define DXUTERR_NONZEROREFCOUNT ((HRESULT)0x80040904)
#define DXUTERR_CREATINGDEVICE ((HRESULT)0x80040905)
#define DXUTERR_RESETTINGDEVICE ((HRESULT)0x80040906)
#define DXUTERR_CREATINGDEVICEOBJECTS ((HRESULT)0x80040907)
#define DXUTERR_RESETTINGDEVICEOBJECTS ((HRESULT)0x80040908)
#define DXUTERR_INCORRECTVERSION ((HRESULT)0x80040909)
#define DXUTERR_DEVICEREMOVED ((HRESULT)0x80041001)

// The largest back buffer side a windowed device is made with; a window's client area larger than
// this is drawn from a back buffer held to it.
#define DXUT_MAX_BACKBUFFER_SIDE 16384u

// ---- Device settings ------------------------------------------------------------------------
// What a device is created with: the adapter, the device type, the display format, the creation
// flags and the presentation parameters.
struct DXUTDeviceSettings {
  UINT AdapterOrdinal;
  D3DDEVTYPE DeviceType;
  D3DFORMAT AdapterFormat;
  DWORD BehaviorFlags;
  D3DPRESENT_PARAMETERS pp;
};

// How the settings search treats one field of the input: take a default, keep it exactly, or
// come as close to it as the hardware allows.
enum DXUTMatchType : int {
  DXUTMT_IGNORE_INPUT = 0,
  DXUTMT_PRESERVE_INPUT = 1,
  DXUTMT_CLOSEST_TO_INPUT = 2,
};

struct DXUTMatchOptions {
  DXUTMatchType eAdapterOrdinal;
  DXUTMatchType eDeviceType;
  DXUTMatchType eWindowed;
  DXUTMatchType eAdapterFormat;
  DXUTMatchType eVertexProcessing;
  DXUTMatchType eResolution;
  DXUTMatchType eBackBufferFormat;
  DXUTMatchType eBackBufferCount;
  DXUTMatchType eMultiSample;
  DXUTMatchType eSwapEffect;
  DXUTMatchType eDepthFormat;
  DXUTMatchType eStencilFormat;
  DXUTMatchType ePresentFlags;
  DXUTMatchType eRefreshRate;
  DXUTMatchType ePresentInterval;
};

// ---- Callbacks --------------------------------------------------------------------------------
typedef bool (*LPDXUTCALLBACKISDEVICEACCEPTABLE)(D3DCAPS9* caps, D3DFORMAT adapterFormat,
                                                 D3DFORMAT backBufferFormat, bool windowed);
typedef void (*LPDXUTCALLBACKMODIFYDEVICESETTINGS)(DXUTDeviceSettings* settings, const D3DCAPS9* caps);
typedef HRESULT (*LPDXUTCALLBACKDEVICECREATED)(IDirect3DDevice9* device, const D3DSURFACE_DESC* backBuffer);
typedef HRESULT (*LPDXUTCALLBACKDEVICERESET)(IDirect3DDevice9* device, const D3DSURFACE_DESC* backBuffer);
typedef void (*LPDXUTCALLBACKDEVICELOST)();
typedef void (*LPDXUTCALLBACKDEVICEDESTROYED)();
typedef void (*LPDXUTCALLBACKFRAMEMOVE)(IDirect3DDevice9* device, double time, float elapsedTime);
typedef void (*LPDXUTCALLBACKFRAMERENDER)(IDirect3DDevice9* device, double time, float elapsedTime);
typedef LRESULT (*LPDXUTCALLBACKMSGPROC)(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                         bool* noFurtherProcessing);
typedef void (*LPDXUTCALLBACKKEYBOARD)(UINT key, bool keyDown, bool altDown);
// The engine's form of the mouse callback: the raw message, the wheel delta (WM_MOUSEWHEEL only)
// and the position in client coordinates.
typedef void (*LPDXUTCALLBACKMOUSE)(UINT msg, int wheelDelta, int x, int y);
typedef void (*LPDXUTCALLBACKTIMER)(UINT eventId);

void DXUTSetCallbackDeviceCreated(LPDXUTCALLBACKDEVICECREATED callback);
void DXUTSetCallbackDeviceReset(LPDXUTCALLBACKDEVICERESET callback);
void DXUTSetCallbackDeviceLost(LPDXUTCALLBACKDEVICELOST callback);
void DXUTSetCallbackDeviceDestroyed(LPDXUTCALLBACKDEVICEDESTROYED callback);
void DXUTSetCallbackMsgProc(LPDXUTCALLBACKMSGPROC callback);
void DXUTSetCallbackKeyboard(LPDXUTCALLBACKKEYBOARD callback);
void DXUTSetCallbackMouse(LPDXUTCALLBACKMOUSE callback, bool includeMouseMove = false);
void DXUTSetCallbackFrameRender(LPDXUTCALLBACKFRAMERENDER callback);
void DXUTSetCallbackFrameMove(LPDXUTCALLBACKFRAMEMOVE callback);

// ---- Timer ------------------------------------------------------------------------------------
// A stop watch on the platform clock (through the performance counter, so it is manual in tests).
// A new timer stands still until Reset or Start.
class CDXUTTimer {
 public:
  CDXUTTimer();
  void Reset();  // time 0 from now, running
  void Start();  // resumes; the stopped span does not count
  void Stop();
  void Advance();  // moves a stopped timer on by 0.1 s
  double GetAbsoluteTime();
  double GetTime();
  // Seconds since the last call of GetElapsedTime or GetTimeValues (never negative).
  float GetElapsedTime();
  void GetTimeValues(double* time, double* absoluteTime, float* elapsedTime);
  bool IsStopped() const { return m_stopped; }

 private:
  LONGLONG Now() const;
  LONGLONG m_frequency = 1;
  LONGLONG m_base = 0;
  LONGLONG m_lastElapsed = 0;
  LONGLONG m_stopTime = 0;
  bool m_stopped = true;
};
CDXUTTimer* DXUTGetGlobalTimer();

// ---- Set-up and the device --------------------------------------------------------------------
class CD3DEnumeration;

// Creates the Direct3D object (DXUTERR_NODIRECT3D when that fails) and starts the timer.
// With parseCommandLine the process command line may override the window position and size, the
// frame limit and the frame time: -startx:N -starty:N -width:N -height:N -quitafterframe:N
// -constantframetime:S (seconds per frame). Other tokens are left alone.
HRESULT DXUTInit(bool parseCommandLine = true, bool handleDefaultHotkeys = true, bool showMsgBoxOnError = true);
void DXUTSetCursorSettings(bool showCursorWhenFullScreen, bool clipCursorWhenFullScreen);
// Creates a device on the adapter: windowed or full screen near the suggested size (0 x 0: the
// window's client size, or the desktop's full screen), any adapter format, with the acceptability
// and modification callbacks.
HRESULT DXUTCreateDevice(UINT adapterOrdinal = D3DADAPTER_DEFAULT, bool windowed = true, int suggestedWidth = 0,
                         int suggestedHeight = 0, LPDXUTCALLBACKISDEVICEACCEPTABLE isDeviceAcceptable = nullptr,
                         LPDXUTCALLBACKMODIFYDEVICESETTINGS modifyDeviceSettings = nullptr);
// Creates a device from given settings; unless preserveInput they are first replaced by the valid
// settings closest to them.
HRESULT DXUTCreateDeviceFromSettings(const DXUTDeviceSettings* settings, bool preserveInput = false,
                                     bool clipWindowToSingleAdapter = true);
// Finds the valid settings that best honour `input` under `options` (null: all ignored). `output`
// may be `input`. DXUTERR_NOCOMPATIBLEDEVICES (negative) when no enumerated combination fits.
HRESULT DXUTFindValidDeviceSettings(DXUTDeviceSettings* output, const DXUTDeviceSettings* input,
                                    const DXUTMatchOptions* options);
// Moves to new settings: resets the device when adapter, device type and creation flags stay,
// re-creates it otherwise (or when forced). The modification callback sees the settings first.
HRESULT DXUTChangeDevice(const DXUTDeviceSettings* newSettings, IDirect3DDevice9* deviceFromApp,
                         bool forceRecreate, bool clipWindowToSingleAdapter);
// Creates the device of the current settings and runs the created and reset callbacks.
HRESULT DXUTCreate3DEnvironment(IDirect3DDevice9* deviceFromApp = nullptr);
// Lost callback, device Reset with the current settings, reset callback. D3DERR_DEVICELOST while
// the device is still lost, DXUTERR_RESETTINGDEVICE when Reset failed otherwise.
HRESULT DXUTReset3DEnvironment();
// Switches between windowed and full-screen presentation (Alt+Enter).
HRESULT DXUTToggleFullScreen();
// Sends WM_CLOSE to the main window, cleans up the device and releases Direct3D. A non-zero code
// becomes the exit code; 0 keeps the code an error may have stored.
void DXUTShutdown(int exitCode = 0);
// Pauses time and rendering by counts: every pause wants its resume.
void DXUTPause(bool pauseTime, bool pauseRendering);
bool DXUTIsRenderingPaused();
bool DXUTIsTimePaused();
void DXUTSetConstantFrameTime(bool constantFrameTime, float timePerFrame = 0.0333f);
// The shortcut-key policy (accessibility shortcuts and the Windows key): kept as a flag only.
void DXUTAllowShortcutKeys(bool allow);
// Resizes the device to the window's client area when it changed (windowed only).
void DXUTCheckForWindowSizeChange();
// Framework timers, run by the render step.
HRESULT DXUTSetTimer(LPDXUTCALLBACKTIMER callback, float timeoutInSecs, UINT* idEvent);
HRESULT DXUTKillTimer(UINT idEvent);
void DXUTHandleTimers();

// ---- Getters ----------------------------------------------------------------------------------
IDirect3D9* DXUTGetD3DObject();
IDirect3DDevice9* DXUTGetD3DDevice();
HWND DXUTGetHWND();
HWND DXUTGetHWNDFocus();
HWND DXUTGetHWNDDeviceWindowed();
HWND DXUTGetHWNDDeviceFullScreen();
const D3DSURFACE_DESC* DXUTGetBackBufferSurfaceDesc();
const D3DCAPS9* DXUTGetDeviceCaps();
// The current settings (all zero before a device was set up).
DXUTDeviceSettings DXUTGetDeviceSettings();
D3DPRESENT_PARAMETERS DXUTGetPresentParameters();
bool DXUTIsWindowed();
bool DXUTIsActive();
// The main window's client rectangle as recorded when it was created.
RECT DXUTGetWindowClientRect();
// Whether a device callback, or a span marked as one, is running: device changes are refused and a
// lost device is left alone meanwhile. The setter marks or clears the span and returns the mark as it
// was, for the span's end to put back.
bool DXUTIsInsideDeviceCallback();
bool DXUTSetInsideDeviceCallback(bool inside);
int DXUTGetExitCode();
double DXUTGetTime();
float DXUTGetElapsedTime();
float DXUTGetFPS();
// "<fps> FPS(<w>x<h>)" as of the last statistics update.
const WCHAR* DXUTGetFrameStats();
const WCHAR* DXUTGetWindowTitle();
// Whether a key is held (by the low byte of the virtual key; the mouse buttons answer as
// DXUTIsMouseButtonDown) and the mouse buttons (0 left, 1 middle, 2 right, 3 and 4 the extra buttons).
bool DXUTIsKeyDown(BYTE vk);
bool DXUTIsMouseButtonDown(BYTE vk);
// The held keys are kept by the engine, which reads the keyboard for other readers too: the window
// procedure reports each key message (DXUTReportKey, before the keyboard callback) to the upcall
// `key_set_held`, and DXUTIsKeyDown asks `key_is_held` (see DXUTUpcalls).
void DXUTReportKey(BYTE vk, bool down);
// The enumeration of adapters, devices and settings combinations (made on first use).
CD3DEnumeration* DXUTGetEnumeration();

// ---- Calls upward: the engine's own versions that the framework calls -------------------------
// The framework's table of calls that lead up, in the one shape every layer beneath the application
// uses (see base/engine_host.h): the application registers it whole at start-up, and the framework
// calls an entry only through its own function, which does this while the entry is not registered:
// the error box, the device clean-up, the statistics text and a key's report do nothing, the
// window's and a dialog texture's creation fail with E_FAIL, and no key reads as held.
struct DXUTUpcalls {
  // A device error to show (a failed device change or reset, the render step's lost device).
  void (*error_box)(HRESULT hr) = nullptr;
  // The device clean-up of a shutdown or a device change.
  void (*cleanup_3d_environment)(bool releaseSettings) = nullptr;
  // The static statistics text, built when the device settings change.
  void (*update_frame_stats_text)() = nullptr;
  // The window with the default title, instance and placement, when a device is created without one.
  HRESULT (*create_window)() = nullptr;
  // The device texture of the global dialog manager's texture entry, when a dialog's device objects
  // are created.
  HRESULT (*create_dialog_texture)(UINT index) = nullptr;
  // The held keys, which the engine keeps with the rest of its key state: a key message the window
  // procedure saw (by the low byte of the virtual key), and whether a key is held.
  void (*key_set_held)(BYTE vk, bool down) = nullptr;
  bool (*key_is_held)(BYTE vk) = nullptr;
};
void DXUTRegisterUpcalls(const DXUTUpcalls& upcalls);
