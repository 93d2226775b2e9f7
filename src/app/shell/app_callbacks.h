// The engine's framework callbacks: device created, reset, lost and destroyed, frame move and
// render, window messages, keys and mouse, the device acceptability and settings hooks, and the
// statistics line. Here the subsystems follow the device-loss discipline, and the frame clock is
// kept; keys go to the input room's key state.
#pragma once
#include "platform/d3dx9/d3dx9core.h"
#include "platform/dxut/dxut.h"
#include "base/engine_host.h"
#include "app/input/key_state.h"

// Frame clock: elapsed seconds count at most this much per frame.
constexpr float FRAME_TIME_MAX = 0.1f;

// Hands the framework every callback of this file (mouse moves reported too).
void RegisterFrameworkCallbacks();

// Registers every table of calls upward of the layers beneath the application, the one place that
// does: base's (statistics line, render and present steps, module loader) and the sample framework's
// (the engine's own versions it calls); the rooms' below the shell (app_state.h); and, through the
// script room (app/script/script_calls.h), the calls into scripts of the render layer, the world and
// the resources. Run before main in every program that links the engine (engine_registration.cpp);
// until it has run every entry does what its table says of one not registered.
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
