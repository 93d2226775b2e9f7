// The script library _Snd: play calls that return note ids, requests and adjustments by id, volume
// groups, global volumes, the listener, device enumeration and the statistics texts. Every function
// reads its arguments by position without raising script errors and returns numbers.
#pragma once
#include <cstdint>
#include <string>

struct lua_State;

// Registers the global table _Snd (module "Snd").
void LUA_OpenSnd(lua_State* L);

// The statistics texts (also what _Snd.StatsStr* return).
const std::string& SND_StatsShort();
const std::string& SND_StatsFull();
const std::string& SND_StatsHdw();
const std::string& SND_StatsTime();
// The short line of one note without its final new line; false when no active note has the id.
bool SND_StatsSingle(uint32_t id, std::string* out);
