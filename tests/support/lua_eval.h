// Runs a chunk of Lua in a test's state and hands back what it returned, as text.
#pragma once
#include <string>
#include <vector>

struct lua_State;

namespace testsupport {

// The results of a chunk as strings (numbers converted), "nil" for anything else;
// {"error: <message>"} when it failed to load or raised an error. The stack is left as found.
std::vector<std::string> LuaResults(lua_State* L, const std::string& chunk);
// The one result of a chunk, or "<n results>" when it returned another number of values.
std::string LuaOne(lua_State* L, const std::string& chunk);

// What a script's light userdata points the engine at: the memory of the block of _UD or _Io it
// names (scripts hold handles of those), else the value itself (an engine material, a texture, which
// scripts are handed as they are).
void* ScriptPointer(const void* value);
// The light userdata at index i of L, as ScriptPointer sees it.
void* ScriptPointerAt(lua_State* L, int i);

}  // namespace testsupport
