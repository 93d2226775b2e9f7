// The system functions of _Sys: clock values, the command line, the desktop and the keyboard
// language, the sound settings and device, particle pool sizes, the system cursor and its
// confinement to the window, window placement and full-screen switching, named curves, memory
// figures, the loading-screen tick and the shell. The cursor wrap of the input turn lives here too.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "platform/win32/win_types.h"

struct lua_State;

// Adds the system functions to the _Sys table at the top of L's stack.
void luaF_Sys_OpenSystem(lua_State* L);

// Particle pool sizes for the next device creation (_Sys.SetInitParticleSize): systems and
// particles per system.
struct sys_particle_sizes_s {
  int systems = 45;
  int particles = 1000;
};
extern sys_particle_sizes_s g_sys_particle_sizes;

// The cursor confinement of _Sys.ClipCursor: the clip flag and the wrap rectangle (screen).
struct sys_cursor_clip_s {
  BYTE clip = 0;
  RECT wrap{};
};
extern sys_cursor_clip_s g_sys_cursor_clip;

// The last step of each input turn: while the cursor is confined (and the window is windowed or
// DirectInput is not in use), a cursor within 30 pixels of a side of the wrap rectangle reappears
// 40 pixels inside the opposite side, so a hidden cursor can be moved without end.
void SCR_Sys_ClipCursorWrap();

// The curve type index of a type text: the first of "f1", "f2", "f3", "f4", "color", "matrix"
// that the text contains (0 to 5), 6 for none or no text.
int SCR_Sys_InterpTypeIndex(const char* type);

// Available physical memory in MB, rounded up to a multiple of 16, at most 0xFF0 (4080).
uint32_t SCR_Sys_MemInfoMegabytes(uint64_t availablePhysicalBytes);

// Opens the text ShellExecute left for the end (g_app.deferred_shell, more than 3 characters) with
// the shell's "open"; the shell runs it at shutdown, ShellExecuteNow at once. Always 0.
int RunDeferredShellExecute();
