// The script library _Net: HTTP GET and POST, either on the main thread (_Net.Download,
// _Net.PostFields) or as queued jobs that one worker thread serves in turn (_Net.Perform) and the
// script polls (_Net.Option). The requests, their limits and the jobs are base's (base/s_http.h);
// the bindings read arguments and hand back results.
#pragma once

struct lua_State;

// Registers the table _Net (module "Net" of _LibraryRegister).
void luaF_Net_Open(lua_State* L);
