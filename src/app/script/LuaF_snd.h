// The script library _Snd: play calls that return note ids, requests and adjustments by id, volume
// groups, global volumes, the listener, device enumeration and the statistics texts. Every function
// reads its arguments by position without raising script errors and returns numbers.
#pragma once
#include <cstdint>
#include <string>

struct lua_State;

// Registers the global table _Snd (module "Snd").
void luaF_Snd_Open(lua_State* L);

// The statistics texts (also what _Snd.StatsStr* return).
const std::string& SCR_Snd_StatsShort();
const std::string& SCR_Snd_StatsFull();
const std::string& SCR_Snd_StatsHdw();
const std::string& SCR_Snd_StatsTime();
// The short line of one note without its final new line; false when no active note has the id.
bool SCR_Snd_StatsSingle(uint32_t id, std::string* out);
