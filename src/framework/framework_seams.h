// The calls the changed framework core makes into subsystems built above it (the GUI's framework
// resources and the video-settings dialog). They belong to the spine's seams (the application
// defines them); they are declared here so the framework core needs no header of the application.
#pragma once
#include "win32/win_types.h"

namespace seam {

void DXUTGuiResources_OnLostDevice();
void DXUTGuiResources_OnDestroyDevice();
bool G_CVideoSettingsDlg_IsOpen();
bool G_CVideoSettingsDlg_IsActive();
void G_CVideoSettingsDlg_MsgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void G_CVideoSettingsDlg_OnRender(float elapsedTime);
void G_CVideoSettingsDlg_OnDestroyDevice();

}  // namespace seam
