// The engine's framework callbacks: what the framework calls at device creation, reset, loss and
// destruction, every frame move and frame render, and for window messages.
#include "app/shell/app_callbacks.h"


#include "base/dbg_console.h"
#include "framework/dxut_engine.h"
#include "platform/d3dx9/d3dx9core.h"
#include "platform/dxut/dxut_text.h"
#include "gfx/g_hdr.h"
#include "gfx/g_hdwcaps.h"
#include "gfx/g_hdwset.h"
#include "gfx/g_particleSystem.h"
#include "gfx/g_primParticles.h"
#include "gfx/gs_dxdlg.h"
#include "gfx/gs_renderTarget.h"
#include "platform/journal.h"
#include "platform/win32/com_ref.h"
#include "sound/snd_main.h"
#include "sound/snd_track.h"
#include "app/input/Input_dx.h"
#include "app/script/LuaF_app.h"
#include "platform/win32/registry.h"
#include "base/s_http.h"
#include "app/script/LuaF_sys_system.h"
#include "app/shell/app_main.h"
#include "app/script/script_calls.h"
#include "app/resources/res_mngr.h"
#include "platform/win32/windows_lite.h"

namespace {

// The system font lives from device creation to destruction, the sprite from reset to loss.
// Never destroyed: a process that ends without the device's destruction releases nothing at exit.
ComRef<ID3DXFont>& g_system_font = *new ComRef<ID3DXFont>;
ComRef<ID3DXSprite>& g_sprite = *new ComRef<ID3DXSprite>;

HRESULT CreateSystemFont(IDirect3DDevice9* device) {
  plat::Journal("font:Create System");
  g_system_font.Reset();  // a device created again without being destroyed
  return D3DXCreateFontW(device, 10, 0, FW_BOLD, 1, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, DEFAULT_QUALITY,
                         DEFAULT_PITCH | FF_DONTCARE, u"System", g_system_font.Put());
}

HRESULT ResetSystemFont() {
  plat::Journal("font:OnResetDevice");
  return g_system_font ? g_system_font->OnResetDevice() : S_OK;
}

void LoseSystemFont() {
  plat::Journal("font:OnLostDevice");
  if (g_system_font) g_system_font->OnLostDevice();
}

void ReleaseSystemFont() {
  plat::Journal("font:Release");
  g_system_font.Reset();
}

HRESULT CreateSprite(IDirect3DDevice9* device) {
  plat::Journal("sprite:Create");
  g_sprite.Reset();  // a reset without a loss before it
  return D3DXCreateSprite(device, g_sprite.Put());
}

void ReleaseSprite() {
  plat::Journal("sprite:Release");
  g_sprite.Reset();
}

void RecordDevice(IDirect3DDevice9* device, const D3DSURFACE_DESC* backBuffer) {
  g_main_hwnd = DXUTGetHWND();
  g_focus_hwnd = DXUTGetHWNDFocus();
  g_d3d_device = device;
  if (backBuffer) g_backbuffer_desc = *backBuffer;
  if (device) device->GetDeviceCaps(&g_d3d_caps);
}

void ForgetDevice() {
  g_d3d_device = nullptr;
  g_backbuffer_desc = D3DSURFACE_DESC{};
  g_d3d_caps = D3DCAPS9{};
}

}  // namespace

ID3DXFont* AppSystemFont() { return g_system_font.get(); }
ID3DXSprite* AppSprite() { return g_sprite.get(); }

void RegisterFrameworkCallbacks() {
  DXUTSetCallbackDeviceCreated(OnCreateDevice);
  DXUTSetCallbackDeviceReset(OnResetDevice);
  DXUTSetCallbackDeviceLost(OnLostDevice);
  DXUTSetCallbackDeviceDestroyed(OnDestroyDevice);
  DXUTSetCallbackMsgProc(MsgProc);
  DXUTSetCallbackKeyboard(KeyboardProc);
  DXUTSetCallbackMouse(MouseProc, true);
  DXUTSetCallbackFrameRender(OnFrameRender);
  DXUTSetCallbackFrameMove(OnFrameMove);
}

HRESULT OnCreateDevice(IDirect3DDevice9* device, const D3DSURFACE_DESC* backBuffer) {
  plat::Journal("cb:OnCreateDevice");
  RecordDevice(device, backBuffer);
  HDRScene::OnCreateDevice(device, backBuffer);
  HRESULT hr = CreateSystemFont(device);
  if (FAILED(hr)) {
    // The framework releases a device whose creation callback failed without the destroy
    // callback: nothing may reach it through what was recorded here.
    ForgetDevice();
    return hr;
  }
  g_dlgContainer.OnCreateDevice(device);
  g_particleManager.Init(g_sys_particle_sizes.systems, g_sys_particle_sizes.particles);
  g_snd.CreateDevice(g_main_hwnd, g_hdw_set.device);
  g_snd.SetGlobalVolume(g_hdw_set.fx_vol, g_hdw_set.music_vol);
  g_track.CreateTrack(32);
  g_track.ClearNotes();
  return S_OK;
}

HRESULT OnResetDevice(IDirect3DDevice9* device, const D3DSURFACE_DESC* backBuffer) {
  plat::Journal("cb:OnResetDevice");
  RecordDevice(device, backBuffer);
  G_HdwReadCaps(device, 0, backBuffer ? backBuffer->Format : D3DFMT_UNKNOWN);
  if (g_gfx_detail.quality > 1 && g_hdw_caps.hdr_cubemap) {
    S_ConsolePrintfI("Create HDR\n");
    HDRScene::CreateResources(device, backBuffer);
  }
  G_ResourceTable().OnResetDevice();
  HRESULT hr = ResetSystemFont();
  if (FAILED(hr)) return hr;
  hr = CreateSprite(device);
  if (FAILED(hr)) return hr;
  g_dlgContainer.OnResetDevice();
  APP_InputResetDevice();
  APP_ScriptOnResetDevice();
  return S_OK;
}

void OnLostDevice() {
  plat::Journal("cb:OnLostDevice");
  HDRScene::DestroyResources();
  LoseSystemFont();
  ReleaseSprite();
  G_ResourceTable().OnLostDevice();
  APP_InputLostDevice();  // the key table and the DirectInput devices; sound buffers stay
}

void OnDestroyDevice() {
  plat::Journal("cb:OnDestroyDevice");
  HDRScene::DestroyResources();
  ReleaseSystemFont();
  // Normally gone with the loss before; a failed reset may have left one.
  g_sprite.Reset();
  g_primParticles.Release();
  g_snd.DestroyDevice();
  g_particleManager.Clear();
  // The device is about to go: nothing may reach it through the recorded pointer any more.
  g_d3d_device = nullptr;
}

void OnFrameMove(IDirect3DDevice9*, double, float elapsedTime) {
  // A clock that stands still or runs backwards moves nothing: time never goes back and no one
  // gets a negative frame time (NaN counts as standing still).
  if (!(elapsedTime > 0.0f)) return;
  if (elapsedTime > FRAME_TIME_MAX) elapsedTime = FRAME_TIME_MAX;
  ++g_frame_counter;
  g_frame_time = elapsedTime;
  g_global_time += elapsedTime;
  SYS_HttpSetGlobalTime(g_global_time);  // the HTTP worker reads the clock from its own thread
}

void OnFrameRender(IDirect3DDevice9*, double, float) { g_render.Render(); }

LRESULT MsgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool* noFurtherProcessing) {
  if (msg == WM_INPUT && APP_RawInputActive()) APP_InputOnRawInput(lParam);
  // The GUI sees the mouse only through the virtual cursor of the input turn.
  if (msg >= WM_MOUSEMOVE && msg <= WM_XBUTTONDBLCLK)
    return msg == WM_MOUSEMOVE || msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP ? 0 : 1;
  g_dlgContainer.MsgProc(hwnd, msg, wParam, lParam, noFurtherProcessing);
  return 0;
}

void KeyboardProc(UINT key, bool keyDown, bool) { KeyStateOnKey(key, keyDown); }

void MouseProc(UINT msg, int wheelDelta, int x, int y) {
  if (msg >= WM_MOUSEMOVE && msg <= WM_MBUTTONUP) APP_InputOnMouse(int(msg - WM_MOUSEMOVE), x, y);
  // The wheel reaches the dialogs at the software cursor, as the cursor's clicks do.
  if (msg == WM_MOUSEWHEEL) {
    bool handled = false;
    g_dlgContainer.MsgProc(nullptr, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(int16_t(wheelDelta))),
                           MAKELPARAM(int(g_dlgContainer.CursorX()), int(g_dlgContainer.CursorY())), &handled);
  }
}

bool IsDeviceAcceptable(D3DCAPS9* caps, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat, bool) {
  IDirect3D9* d3d = DXUTGetD3DObject();
  if (!d3d || !caps) return false;
  return SUCCEEDED(d3d->CheckDeviceFormat(caps->AdapterOrdinal, caps->DeviceType, adapterFormat,
                                          D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, D3DRTYPE_TEXTURE,
                                          backBufferFormat));
}

void ModifyDeviceSettings(DXUTDeviceSettings* settings, const D3DCAPS9* caps) {
  if (!settings || !caps) return;
  // One message: every message the console prints is a line of its own.
  S_ConsolePrintfI("VSmaxinst:%d,PSmaxinst:%d,30Slot-V:%d,30Slot-P:%d,PS(%d,%d),VS(%d,%d),\n",
                   int(caps->MaxVShaderInstructionsExecuted), int(caps->MaxPShaderInstructionsExecuted),
                   int(caps->MaxVertexShader30InstructionSlots), int(caps->MaxPixelShader30InstructionSlots),
                   int(D3DSHADER_VERSION_MAJOR(caps->PixelShaderVersion)),
                   int(D3DSHADER_VERSION_MINOR(caps->PixelShaderVersion)),
                   int(D3DSHADER_VERSION_MAJOR(caps->VertexShaderVersion)),
                   int(D3DSHADER_VERSION_MINOR(caps->VertexShaderVersion)));
  settings->BehaviorFlags = (caps->DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) ? D3DCREATE_HARDWARE_VERTEXPROCESSING
                                                                             : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
}

void RenderFrameStats(int show) {
  if (show < 1) return;
  IDirect3DDevice9* device = g_d3d_device;
  if (!device || FAILED(device->BeginScene())) return;
  D3DVIEWPORT9 vp{0, 0, g_backbuffer_desc.Width, g_backbuffer_desc.Height, 0.0f, 1.0f};
  device->SetViewport(&vp);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  const int x = int(g_backbuffer_desc.Width) - 256;
  plat::Journal("text:DrawTextLine %d 0", x);
  CDXUTTextHelper text(g_system_font.get(), g_sprite.get(), 15);
  text.Begin();
  text.SetInsertionPos(x, 0);
  text.SetForegroundColor(D3DXCOLOR(1.0f, 0.0f, 1.0f, 1.0f));
  text.DrawTextLine(DXUTGetFrameStats());
  text.End();
  device->EndScene();
}

void AppRegisterEngineHost() {
  EngineHostUpcalls host;
  host.render_frame_stats = RenderFrameStats;
  host.render_frame = DXUTRenderFrame;
  host.present_frame = DXUTPresentFrame;
  APP_ScriptRegisterCalls(&host);  // the module loader; gfx's, the world's and the resources' calls into scripts
  EngineHostRegisterUpcalls(host);

  DXUTUpcalls framework;
  framework.error_box = DXUTErrorBox;
  framework.cleanup_3d_environment = DXUTCleanup3DEnvironment;
  framework.update_frame_stats_text = DXUTUpdateFrameStatsText;
  framework.create_window = [] { return DXUTCreateWindow(); };
  framework.create_dialog_texture = DXUTDlgCreateTexture;
  framework.key_set_held = KeyStateSetHeld;
  framework.key_is_held = KeyStateIsHeld;
  DXUTRegisterUpcalls(framework);

  AppRoomHooks rooms;
  rooms.input_turn = [] { UpdateInputAndMessages(0); };
  rooms.frame_step = FrameStep;
  rooms.is_device_acceptable = IsDeviceAcceptable;
  rooms.modify_device_settings = ModifyDeviceSettings;
  AppRoomsRegister(rooms);

  // Every line typed into the console goes to the script; a damaged registry store is reported
  // where the game's other errors are.
  S_ConsoleSetCommandFunc(SCR_App_ConsoleCommand);
  plat::RegistrySetLogHook([](const char* line) { S_ConsolePrintfE("%s", line); });
}
