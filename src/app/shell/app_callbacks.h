// The engine's framework callbacks: device created, reset, lost and destroyed, frame move and
// render, window messages, keys and mouse, the device acceptability and settings hooks, and the
// statistics line. Here the subsystems follow the device-loss discipline, and the frame clock,
// the key table and the key queue are kept.
#pragma once
#include "platform/d3dx9/d3dx9core.h"
#include "platform/dxut/dxut.h"
#include "base/engine_host.h"

// Key table: one entry per virtual-key code, KEY_TABLE_DOWN while the key is down, 0 after it
// was released.
constexpr int KEY_TABLE_SIZE = 256;
constexpr DWORD KEY_TABLE_DOWN = 0xBAC1;
extern DWORD g_key_table[KEY_TABLE_SIZE];
// The keys that went down since the players were last updated: a key pressed and released between
// two updates still counts as down for the update that follows (the players' update clears them).
extern BYTE g_key_went_down[KEY_TABLE_SIZE];
extern bool g_any_key_went_down;  // some entry of g_key_went_down is set
// Key queue: the keys pressed during the current turn (count 0 to 31; a full queue keeps
// overwriting its last entry). Emptied at the start of each input turn.
constexpr int KEY_QUEUE_SIZE = 32;
extern DWORD g_key_queue[KEY_QUEUE_SIZE];
extern int g_key_queue_count;
// The key table and the keys that went down.
void KeyTableClear();
void KeyQueueClear();

// Frame clock: elapsed seconds count at most this much per frame.
constexpr float FRAME_TIME_MAX = 0.1f;

// Hands the framework every callback of this file (mouse moves reported too).
void RegisterFrameworkCallbacks();

// Registers every table of calls upward of the layers beneath the application, the one place that
// does: base's (statistics line, render and present steps, module loader) and the sample framework's
// (the engine's own versions it calls). Run before main in every program that links the engine
// (engine_registration.cpp); until it has run every entry does what its table says of one not
// registered.
void AppRegisterEngineHost();

// The system font (10 high, bold, "System"; from device creation to destruction) and the sprite
// (from each reset to the next loss) other rendering draws text and sprites with; NULL outside
// those spans. The caller gets no reference.
ID3DXFont* AppSystemFont();
ID3DXSprite* AppSprite();

// Device callbacks the framework core calls when it tears the device down, and the application's
// window-message hook.
void OnLostDevice();
void OnDestroyDevice();
LRESULT MsgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool* noFurtherProcessing);
// Draws the framework's statistics line at the top right when `show` is 1 or more.
void RenderFrameStats(int show);

HRESULT OnCreateDevice(IDirect3DDevice9* device, const D3DSURFACE_DESC* backBuffer);
HRESULT OnResetDevice(IDirect3DDevice9* device, const D3DSURFACE_DESC* backBuffer);
void OnFrameMove(IDirect3DDevice9* device, double time, float elapsedTime);
void OnFrameRender(IDirect3DDevice9* device, double time, float elapsedTime);
void KeyboardProc(UINT key, bool keyDown, bool altDown);
void MouseProc(UINT msg, int wheelDelta, int x, int y);
bool IsDeviceAcceptable(D3DCAPS9* caps, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat, bool windowed);
void ModifyDeviceSettings(DXUTDeviceSettings* settings, const D3DCAPS9* caps);
