// The scripts' GUI: _Gfx.Dlg, one table argument whose "kind" selects a command on the named dialogs
// and their controls, and the GUI settings of _Gfx (the skin rectangles and the software cursor).
#pragma once
#include <cstdint>

#include "win32/win_types.h"

struct lua_State;

int luaF_Dlg(lua_State* L);
int luaF_DlgSetTextureCoords(lua_State* L);
int luaF_CursorSetPos(lua_State* L);
int luaF_CursorShow(lua_State* L);

// The ID that stands for "not given" (also when a script passes it).
constexpr int32_t DLG_ID_NOT_GIVEN = -1233219;
// UTF-16 units of the shared text buffer, terminator included.
constexpr int DLG_TEXT_UNITS = 4095;
// The shared text buffer (kept between calls; "not init" until a call stores a text).
const WCHAR* DLG_Text();
void DLG_ResetText();

// Packs a colour the way the GUI tables do: each channel x 255, truncated, its low 8 bits.
DWORD DLG_PackColor(float a, float r, float g, float b);
