// The scripts' GUI: _Gfx.Dlg, one table argument whose "kind" selects a command on the named dialogs
// and their controls, and the skin rectangles of _Gfx (the software cursor: LuaF_gfxcursor.h).
#pragma once
#include <cstdint>

#include "platform/win32/win_types.h"

struct lua_State;

int luaF_Gfx_Dlg(lua_State* L);
int luaF_Gfx_DlgSetTextureCoords(lua_State* L);

// The ID that stands for "not given" (also when a script passes it).
constexpr int32_t DLG_ID_NOT_GIVEN = -1233219;
// UTF-16 units of the shared text buffer, terminator included.
constexpr int DLG_TEXT_UNITS = 4095;
// The numbers a script gives _Gfx.Dlg and _Gfx.DlgSetTextureCoords are held inside what a screen can
// use before the framework adds and multiplies them: positions, sizes, borders and skin rectangle
// edges within +-DLG_COORD_LIMIT pixels (far beyond any screen or skin texture, and small enough that
// the sums and products the controls make of them stay inside 32 bits); font heights within
// +-DLG_FONT_HEIGHT_LIMIT. A number beyond its limit is clamped to it, with a log line.
constexpr int32_t DLG_COORD_LIMIT = 1 << 24;
constexpr int32_t DLG_FONT_HEIGHT_LIMIT = 1024;
// The shared text buffer (kept between calls; "not init" until a call stores a text).
void SCR_Dlg_ResetText();

// Packs a colour the way the GUI tables do: each channel x 255, truncated, its low 8 bits.
DWORD SCR_Dlg_PackColor(float a, float r, float g, float b);
