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

}  // namespace testsupport
