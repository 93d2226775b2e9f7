// The script library _Io: the engine's file and directory functions and the file search list.
//
// Blocks of FileLoadRaw and listings of DirOpen are handed to scripts as light userdata. They are
// recorded here and in the Lua host's memory registry: FileClose, FileSaveRaw, DirGet and DirClose
// accept only live ones of the right kind and refuse anything else with a log line; what a script
// leaves open is freed when its state closes.
//
// Listing kinds as scripts number them: 1 files only, 2 folders only, any other value both.
#pragma once
#include "base/LUA_iohandles.h"

struct lua_State;

// Registers the table _Io (an existing global table of that name receives the functions).
void luaF_Io_Open(lua_State* L);

// Script listing kind to the file layer's kind (SYS_FILELIST_*).
int SCR_Io_ListKind(int scriptKind);

