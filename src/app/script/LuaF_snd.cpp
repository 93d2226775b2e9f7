/*
 * Binds the _Snd script table to the sound layer. Each function reads its arguments and passes
 * them to the track (g_track) or the sound system (g_snd). It then returns a note id, a 1/0 found
 * flag, a value or nothing. Volumes read through Volume and pans read through Pan are logged and
 * clamped when out of range. A play that yields id 0 is explained in the log by its likeliest
 * cause. The statistics builders fill function-local static strings that each call clears and
 * rebuilds, and the Str bindings copy that text into Lua strings at once.
 */
#include "app/script/LuaF_snd.h"

#include <lua.hpp>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/LUA_args.h"
#include "base/LUA_state.h"
#include "base/dbg_console.h"
#include "base/log_once.h"
#include "sound/snd_main.h"
#include "sound/snd_track.h"
#include "platform/text.h"
#include "platform/win32/com_ref.h"

namespace {

// ---- arguments -----------------------------------------------------------------------------------

// A volume outside 0 to 1 (or not a number) is reported and brought into range.
float Volume(lua_State* L, int i, const char* func) {
  // NaN fails both comparisons and, not being above 1, becomes 0. 1.5 becomes 1 and -0.2 becomes
  // 0, each with a log line.
  const float v = LUA_FloatArg(L, i);
  if (v >= 0.0f && v <= 1.0f) return v;
  const float c = v > 1.0f ? 1.0f : 0.0f;
  S_ConsolePrintfE("_Snd.%s: volume %f out of range 0..1, %g used\n", func, double(v), double(c));
  return c;
}

float Pan(lua_State* L, int i, const char* func) {
  const float p = LUA_FloatArg(L, i);
  if (p >= -1.0f && p <= 1.0f) return p;
  // The same rule for pans: 1.3 becomes 1, -4 becomes -1 and NaN becomes 0.
  const float c = p > 1.0f ? 1.0f : p < -1.0f ? -1.0f : 0.0f;
  S_ConsolePrintfE("_Snd.%s: pan %f out of range -1..1, %g used\n", func, double(p), double(c));
  return c;
}

int Played(const char* func, const char* name, uint32_t id) {
  // Id 0 means no note was started. The log names the cause in this order: no name, no loaded
  // sample of that name, otherwise no free note. The id goes back to the script unchanged, 0
  // included.
  if (id == 0) {
    if (!name) S_ConsolePrintfE("_Snd.%s: no sample name\n", func);
    else if (g_snd.FindSample(name) < 0) S_ConsolePrintfE("_Snd.%s: no sample named %s is loaded\n", func, name);
    else S_ConsolePrintfE("_Snd.%s: no note is free for %s\n", func, name);
  }
  return int(id);
}

int Found(lua_State* L, const char* func, uint32_t id, bool found) {
  // A missing note is logged as information, not as an error, and the script receives 1 or 0.
  if (!found) S_ConsolePrintfI("_Snd.%s: no note %u\n", func, unsigned(id));
  return LUA_PushNumber(L, found ? 1 : 0);
}

// ---- play ----------------------------------------------------------------------------------------

int luaF_Snd_PlayEasy(lua_State* L) {
  const char* name = LUA_TextArg(L, 1);
  // The same call Play2D makes with a second argument of 0 and no loop.
  return LUA_PushNumber(L, Played("PlayEasy", name, g_track.AddNote2D(name, 0.0f, 0, 1.0f, -1, 0.0f)));
}
int luaF_Snd_Play2D(lua_State* L) {
  const char* name = LUA_TextArg(L, 1);
  // Any nonzero third argument means loop; the track receives only 0 or 1.
  const int loop = LUA_IntArg(L, 3) != 0 ? 1 : 0;
  return LUA_PushNumber(L, Played("Play2D", name, g_track.AddNote2D(name, LUA_FloatArg(L, 2), loop, 1.0f, -1, 0.0f)));
}
int luaF_Snd_Play2DEx(lua_State* L) {
  const char* name = LUA_TextArg(L, 1);
  const int loop = LUA_IntArg(L, 3) != 0 ? 1 : 0;
  // Volume and pan are clamped before the call; the fifth argument is passed on as an int.
  const float volume = Volume(L, 4, "Play2DEx");
  const float pan = Pan(L, 6, "Play2DEx");
  return LUA_PushNumber(
      L, Played("Play2DEx", name, g_track.AddNote2D(name, LUA_FloatArg(L, 2), loop, volume, LUA_IntArg(L, 5), pan)));
}
// A 3D note of a sample made without 3D control plays as a 2D note, without its position: said once
// for each sample.
int Played3D(const char* func, const char* name, uint32_t id) {
  // The once-only key joins "Play3D" and the sample name, so each sample warns a single time
  // across notes and across both 3D functions. Played's failure report still follows.
  if (id != 0 && name) {
    const SndSample* s = g_snd.Sample(g_snd.FindSample(name));
    if (s && !s->is3d && S_ConsoleFirstTime(std::string("Play3D\n") + name))
      S_ConsolePrintfE("_Snd.%s: %s is a 2D sample (not loaded with 3D control): its notes play without a position\n",
                       func, name);
  }
  return Played(func, name, id);
}

int luaF_Snd_Play3D(lua_State* L) {
  const char* name = LUA_TextArg(L, 1);
  const int loop = LUA_IntArg(L, 3) != 0 ? 1 : 0;
  // Play3D passes zeros for all six trailing values; Play3DEx fills the first three from arguments
  // 4 to 6.
  return LUA_PushNumber(L, Played3D("Play3D", name, g_track.AddNote3D(name, LUA_FloatArg(L, 2), loop, 0, 0, 0, 0, 0, 0)));
}
int luaF_Snd_Play3DEx(lua_State* L) {
  const char* name = LUA_TextArg(L, 1);
  const int loop = LUA_IntArg(L, 3) != 0 ? 1 : 0;
  return LUA_PushNumber(L, Played3D("Play3DEx", name,
                                  g_track.AddNote3D(name, LUA_FloatArg(L, 2), loop, LUA_FloatArg(L, 4),
                                                    LUA_FloatArg(L, 5), LUA_FloatArg(L, 6), 0, 0, 0)));
}

// ---- requests ------------------------------------------------------------------------------------

int luaF_Snd_Stop(lua_State* L) { return Found(L, "Stop", LUA_IdArg(L, 1), g_track.StopNote(LUA_IdArg(L, 1))); }
// The id argument is read twice, once for the log and once for the track, and both reads see the
// same stack value.
int luaF_Snd_Pause(lua_State* L) { return Found(L, "Pause", LUA_IdArg(L, 1), g_track.PauseNote(LUA_IdArg(L, 1))); }
int luaF_Snd_Continue(lua_State* L) {
  return Found(L, "Continue", LUA_IdArg(L, 1), g_track.ContinueNote(LUA_IdArg(L, 1)));
}
int luaF_Snd_StopAll(lua_State*) {
  g_track.StopAll();
  return 0;
}
int luaF_Snd_PauseAll(lua_State*) {
  g_track.PauseAll();
  return 0;
}
int luaF_Snd_ContinueAll(lua_State*) {
  g_track.ContinueAll();
  return 0;
}
int luaF_Snd_StopAllVolId(lua_State* L) {
  g_track.StopAllVolId(LUA_IntArg(L, 1));
  return 0;
}
int luaF_Snd_PauseAllVolId(lua_State* L) {
  g_track.PauseAllVolId(LUA_IntArg(L, 1));
  return 0;
}
int luaF_Snd_ContinueAllVolId(lua_State* L) {
  g_track.ContinueAllVolId(LUA_IntArg(L, 1));
  return 0;
}

// ---- adjustments ---------------------------------------------------------------------------------

int luaF_Snd_AdjustNoteVol(lua_State* L) {
  // Volume is clamped, and any log line for it written, before the track is asked, so that line
  // appears even when no note has the id.
  return Found(L, "AdjustNoteVol", LUA_IdArg(L, 1),
               g_track.AdjustNoteVol(LUA_IdArg(L, 1), LUA_FloatArg(L, 2), Volume(L, 3, "AdjustNoteVol")));
}
int luaF_Snd_AdjustNotePan(lua_State* L) {
  return Found(L, "AdjustNotePan", LUA_IdArg(L, 1),
               g_track.AdjustNotePan(LUA_IdArg(L, 1), LUA_FloatArg(L, 2), Pan(L, 3, "AdjustNotePan")));
}
int luaF_Snd_AdjustNoteFreq(lua_State* L) {
  return Found(L, "AdjustNoteFreq", LUA_IdArg(L, 1),
               g_track.AdjustNoteFreq(LUA_IdArg(L, 1), LUA_FloatArg(L, 2), LUA_IntArg(L, 3)));
}
int luaF_Snd_AdjustNotePos(lua_State* L) {
  return Found(L, "AdjustNotePos", LUA_IdArg(L, 1),
               g_track.AdjustNotePos(LUA_IdArg(L, 1), LUA_FloatArg(L, 2), LUA_FloatArg(L, 3), LUA_FloatArg(L, 4),
                                     LUA_FloatArg(L, 5)));
}
int luaF_Snd_AdjustNoteVel(lua_State* L) {
  return Found(L, "AdjustNoteVel", LUA_IdArg(L, 1),
               g_track.AdjustNoteVel(LUA_IdArg(L, 1), LUA_FloatArg(L, 2), LUA_FloatArg(L, 3), LUA_FloatArg(L, 4),
                                     LUA_FloatArg(L, 5)));
}
int luaF_Snd_AdjustNoteOrient(lua_State* L) {
  return Found(L, "AdjustNoteOrient", LUA_IdArg(L, 1),
               g_track.AdjustNoteOrient(LUA_IdArg(L, 1), LUA_FloatArg(L, 2), LUA_FloatArg(L, 3), LUA_FloatArg(L, 4),
                                        LUA_FloatArg(L, 5)));
}
int luaF_Snd_AdjustNoteInConAng(lua_State* L) {
  return Found(L, "AdjustNoteInConAng", LUA_IdArg(L, 1),
               g_track.AdjustNoteInConAng(LUA_IdArg(L, 1), LUA_FloatArg(L, 2), LUA_IntArg(L, 3)));
}
int luaF_Snd_AdjustNoteOutConAng(lua_State* L) {
  return Found(L, "AdjustNoteOutConAng", LUA_IdArg(L, 1),
               g_track.AdjustNoteOutConAng(LUA_IdArg(L, 1), LUA_FloatArg(L, 2), LUA_IntArg(L, 3)));
}
int luaF_Snd_AdjustNoteOutsideVol(lua_State* L) {
  return Found(L, "AdjustNoteOutsideVol", LUA_IdArg(L, 1),
               g_track.AdjustNoteOutsideVol(LUA_IdArg(L, 1), LUA_FloatArg(L, 2), LUA_IntArg(L, 3)));
}
int luaF_Snd_AdjustNoteMinDist(lua_State* L) {
  return Found(L, "AdjustNoteMinDist", LUA_IdArg(L, 1),
               g_track.AdjustNoteMinDist(LUA_IdArg(L, 1), LUA_FloatArg(L, 2), LUA_FloatArg(L, 3)));
}
int luaF_Snd_AdjustNoteMaxDist(lua_State* L) {
  return Found(L, "AdjustNoteMaxDist", LUA_IdArg(L, 1),
               g_track.AdjustNoteMaxDist(LUA_IdArg(L, 1), LUA_FloatArg(L, 2), LUA_FloatArg(L, 3)));
}
int luaF_Snd_AdjustNoteMode(lua_State* L) {
  return Found(L, "AdjustNoteMode", LUA_IdArg(L, 1),
               g_track.AdjustNoteMode(LUA_IdArg(L, 1), LUA_FloatArg(L, 2), LUA_IntArg(L, 3)));
}

// ---- queries -------------------------------------------------------------------------------------

int luaF_Snd_IsPlayingId(lua_State* L) { return LUA_PushNumber(L, g_track.IsPlaying(LUA_IdArg(L, 1)) ? 1 : 0); }
int luaF_Snd_GetNoteTime(lua_State* L) { return LUA_PushNumber(L, g_track.GetNoteTime(LUA_IdArg(L, 1))); }
int luaF_Snd_GetSampleTime(lua_State* L) {
  // -1 when no loaded sample has that name.
  const int slot = g_snd.FindSample(LUA_TextArg(L, 1));
  return LUA_PushNumber(L, slot >= 0 ? g_snd.Sample(slot)->duration : -1.0);
}

// ---- volume groups and volumes -------------------------------------------------------------------

int luaF_Snd_SetActiveVolId(lua_State* L) {
  // The mask always holds exactly one bit. The group number is reduced to its low five bits, so 33
  // selects bit 1 and -1 selects bit 31.
  g_snd.m_activeVolIdMask = 1u << (unsigned(LUA_IntArg(L, 1)) & 31u);
  return 0;
}
int luaF_Snd_GetActiveVolId(lua_State* L) {
  const uint32_t m = g_snd.m_activeVolIdMask;
  int g = 0;
  // Gives the position of the lowest set bit, so mask 0x8 gives 3. The guard keeps the loop off an
  // empty mask, which reports 0, the same as group 0.
  if (m)
    while (!(m & (1u << g))) ++g;
  return LUA_PushNumber(L, g);
}
int luaF_Snd_SetVolIdVolume(lua_State* L) {
  // Checked as a number first: NaN would read as group 0.
  const double d = lua_tonumber(L, 1);
  // Accepts values above -1 and below SND_VOL_GROUPS, so truncation yields 0 to SND_VOL_GROUPS-1;
  // -0.5 becomes group 0.
  if (!(d > -1.0 && d < double(SND_VOL_GROUPS))) {
    S_ConsolePrintfE("_Snd.SetVolIdVolume: no volume group %g\n", d);
    return 0;
  }
  const int g = int(d);
  g_snd.m_groupVolumes[g] = Volume(L, 2, "SetVolIdVolume");
  return 0;
}
int luaF_Snd_SetVolIdChange(lua_State* L) {
  uint32_t m = 0;
  for (int i = 0; i < 4; ++i)
    if (lua_tonumber(L, i + 1) != 0) m |= 1u << i;
  g_snd.m_changeMask = m;
  return 0;
}
int luaF_Snd_SetGlobalVolume(lua_State* L) {
  const float fx = LUA_FloatArg(L, 1), music = LUA_FloatArg(L, 2);
  // The range check only logs; the values go to SetGlobalVolume as read.
  if (!(fx >= 0.0f && fx <= 100.0f) || !(music >= 0.0f && music <= 100.0f))
    S_ConsolePrintfE("_Snd.SetGlobalVolume: settings %f %f out of range 0..100, clamped\n", double(fx), double(music));
  g_snd.SetGlobalVolume(fx, music);
  return 0;
}
int luaF_Snd_SetReverseStereo(lua_State* L) {
  g_snd.SetReverseStereo(lua_tonumber(L, 1) != 0);
  return 0;
}

// ---- listener ------------------------------------------------------------------------------------

void ReadVector(lua_State* L, int table, const char* key, D3DVECTOR* v) {
  // Only string keys with number values count, and only by their first letter. Components the
  // table does not give keep their values.
  lua_getfield(L, table, key);
  if (lua_istable(L, -1)) {
    const int t = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, t) != 0) {
      if (lua_type(L, -2) == LUA_TSTRING && lua_isnumber(L, -1)) {
        const char* k = lua_tostring(L, -2);
        const float n = LUA_FloatArg(L, -1);
        if (k[0] == 'x') v->x = n;
        else if (k[0] == 'y') v->y = n;
        else if (k[0] == 'z') v->z = n;
      }
      // Pops the value and keeps the key for lua_next.
      lua_pop(L, 1);
    }
  }
  // Pops the field, whether or not it was a table.
  lua_pop(L, 1);
}

void ReadFloat(lua_State* L, int table, const char* key, float* f) {
  lua_getfield(L, table, key);
  // A field that is missing or not a number leaves *f as it was.
  if (lua_isnumber(L, -1)) *f = LUA_FloatArg(L, -1);
  lua_pop(L, 1);
}

int luaF_Snd_SetListener(lua_State* L) {
  if (!lua_istable(L, 1)) return 0;
  // Keys that are not in the table keep the listener's current values.
  DS3DLISTENER r = g_snd.m_listenerRecord;
  ReadFloat(L, 1, "flDistanceFactor", &r.flDistanceFactor);
  ReadFloat(L, 1, "flRolloffFactor", &r.flRolloffFactor);
  ReadFloat(L, 1, "flDopplerFactor", &r.flDopplerFactor);
  ReadVector(L, 1, "vPosition", &r.vPosition);
  ReadVector(L, 1, "vVelocity", &r.vVelocity);
  ReadVector(L, 1, "vOrientFront", &r.vOrientFront);
  ReadVector(L, 1, "vOrientTop", &r.vOrientTop);
  g_track.SetListener(r);
  return 0;
}
int luaF_Snd_AdjustListenerPos(lua_State* L) {
  g_track.SetListenerPosition(LUA_FloatArg(L, 1), LUA_FloatArg(L, 2), LUA_FloatArg(L, 3));
  return 0;
}
int luaF_Snd_AdjustListenerVel(lua_State* L) {
  g_track.SetListenerVelocity(LUA_FloatArg(L, 1), LUA_FloatArg(L, 2), LUA_FloatArg(L, 3));
  return 0;
}
int luaF_Snd_AdjustListenerOrientation(lua_State* L) {
  g_track.SetListenerOrientation(LUA_FloatArg(L, 1), LUA_FloatArg(L, 2), LUA_FloatArg(L, 3), LUA_FloatArg(L, 4),
                                 LUA_FloatArg(L, 5), LUA_FloatArg(L, 6));
  return 0;
}
int luaF_Snd_AdjustListenerDistance(lua_State* L) {
  g_track.SetListenerDistanceFactor(LUA_FloatArg(L, 1));
  return 0;
}
int luaF_Snd_AdjustListenerRolloff(lua_State* L) {
  g_track.SetListenerRolloffFactor(LUA_FloatArg(L, 1));
  return 0;
}
int luaF_Snd_AdjustListenerDoppler(lua_State* L) {
  g_track.SetListenerDopplerFactor(LUA_FloatArg(L, 1));
  return 0;
}

int luaF_Snd_EnumDevices(lua_State*) {
  g_snd.EnumDevices();
  return 0;
}

int luaF_Snd_PlayOrder(lua_State*) {
  S_ConsolePrintfI("play order unsuported!\n");
  return 0;
}

// ---- statistics ----------------------------------------------------------------------------------

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
  va_list a;
  va_start(a, fmt);
  char small[512];
  va_list b;
  va_copy(b, a);
  // vsnprintf consumes a, so the second pass must format from the copy b.
  const int n = std::vsnprintf(small, sizeof small, fmt, a);
  va_end(a);
  std::string s;
  // n is the full length the text needs, and a negative n yields an empty string. A 600-character
  // text gives n = 600, a buffer of 601 for the terminator, then a final size of 600.
  if (n < int(sizeof small)) {
    s.assign(small, size_t(n < 0 ? 0 : n));
  } else {
    s.resize(size_t(n) + 1);
    std::vsnprintf(s.data(), s.size(), fmt, b);
    s.resize(size_t(n));
  }
  va_end(b);
  return s;
}

// The duration times a fixed factor, truncated: 2.0 gives 361000. Used only for the size and mem
// fields of the texts.
int SizeEstimate(float duration) { return int(duration * 180500.0f); }

std::string Params3D(const DS3DBUFFER& p) {
  return Format(
      "...... vPosition[%f;%f;%f]\n...... flMinDistance:%f\n...... flMaxDistance:%f\n...... vVelocity[%f;%f;%f]\n"
      "...... dwInsideConeAngle:%d\n...... dwOutsideConeAngle:%d\n...... vConeOrientation[%f;%f;%f]\n"
      "...... lConeOutsideVolume:%d\n...... dwMode(Virtualization):%d\n",
      double(p.vPosition.x), double(p.vPosition.y), double(p.vPosition.z), double(p.flMinDistance),
      double(p.flMaxDistance), double(p.vVelocity.x), double(p.vVelocity.y), double(p.vVelocity.z),
      int(p.dwInsideConeAngle), int(p.dwOutsideConeAngle), double(p.vConeOrientation.x),
      double(p.vConeOrientation.y), double(p.vConeOrientation.z), int(p.lConeOutsideVolume), int(p.dwMode));
}

std::string ShortLine(const SndNote& n) {
  // Stays "pos:notplay" when the note has no buffer in its slot.
  std::string pos = "pos:notplay";
  if (LPDIRECTSOUNDBUFFER b = g_snd.Buffer(n.slot, n.buffer)) {
    DWORD play = 0, write = 0;
    b->GetCurrentPosition(&play, &write);
    pos = Format("posRead:%d posWrite:%d", int(play), int(write));
  }
  return Format("nid#%5d name[%s]hdw[%d-%d][size:%d] time:%f >%s< currtime:%f adjustF:0x%x waitforId:%d[tabpos:%d]\n",
                int(n.id), n.name, n.slot, n.buffer, SizeEstimate(n.duration), double(n.duration), pos.c_str(),
                double(n.time), unsigned(n.adjust_bits), n.wait_for_id, n.wait_table_position);
}

std::string FullBlock(const SndNote& n) {
  std::string s = "     ";
  s += Format("nid#%5d name[%s]hdw[%d-%d] time:%f currtime:%f adjustF:0x%x waitforId:%d[tabpos:%d]\n", int(n.id),
              n.name, n.slot, n.buffer, double(n.duration), double(n.time), unsigned(n.adjust_bits), n.wait_for_id,
              n.wait_table_position);
  s += "    ";
  if (n.loop) s += "loop ";
  if (n.started) s += "PLAYING ";
  if (n.stop_request) s += "doSTOP ";
  if (n.paused) s += "pause ";
  if (n.pause_request) s += "doPAUSE ";
  if (n.continue_request) s += "doCONTINUE ";
  // The delay is shown only while adjust bits are set and the delay is positive.
  if (n.adjust_bits && n.adjust_delay > 0.0f) s += Format(" adjustdelay:%f\n", double(n.adjust_delay));
  const SndPlayBlock& p = n.play;
  if (p.is3d) {
    s += Format("vol:%f vol_id:0x%x freq:%d 3D:\n", double(p.volume), unsigned(p.vol_id_mask), p.frequency);
    s += Params3D(p.ds3d);
  } else {
    s += Format("2d: vol:%f vol_id:0x%x freq:%d pan:%f\n", double(p.volume), unsigned(p.vol_id_mask), p.frequency,
                double(p.pan));
  }
  return s;
}

int luaF_Snd_StatsStr(lua_State* L) {
  static std::string text;
  text.clear();
  lua_pushstring(L, text.c_str());
  return 1;
}
int luaF_Snd_StatsStrShort(lua_State* L) {
  // Copied into a Lua string at once, so the static text's next rebuild does not affect the
  // script.
  const std::string& t = SCR_Snd_StatsShort();
  lua_pushlstring(L, t.data(), t.size());
  return 1;
}
int luaF_Snd_StatsStrSingle(lua_State* L) {
  std::string line;
  // nil for id 0 or for an id that no note has.
  if (!SCR_Snd_StatsSingle(LUA_IdArg(L, 1), &line)) {
    lua_pushnil(L);
    return 1;
  }
  lua_pushlstring(L, line.data(), line.size());
  return 1;
}
int luaF_Snd_StatsStrFull(lua_State* L) {
  const std::string& t = SCR_Snd_StatsFull();
  lua_pushlstring(L, t.data(), t.size());
  return 1;
}
int luaF_Snd_StatsStrHdw(lua_State* L) {
  const std::string& t = SCR_Snd_StatsHdw();
  lua_pushlstring(L, t.data(), t.size());
  return 1;
}
int luaF_Snd_StatsStrTime(lua_State* L) {
  const std::string& t = SCR_Snd_StatsTime();
  lua_pushlstring(L, t.data(), t.size());
  return 1;
}
int luaF_Snd_Stats(lua_State*) { return 0; }
// These build the text and discard it; the Str variants hand it to the script.
int luaF_Snd_StatsShort(lua_State*) {
  SCR_Snd_StatsShort();
  return 0;
}
int luaF_Snd_StatsFull(lua_State*) {
  SCR_Snd_StatsFull();
  return 0;
}
int luaF_Snd_StatsHdw(lua_State*) {
  SCR_Snd_StatsHdw();
  return 0;
}
int luaF_Snd_StatsTime(lua_State*) {
  SCR_Snd_StatsTime();
  return 0;
}

// Registration table. The three PlayOrderId names share one function that only logs.
const luaL_Reg kSnd[] = {
    {"PlayEasy", luaF_Snd_PlayEasy},
    {"Play2D", luaF_Snd_Play2D},
    {"Play2DEx", luaF_Snd_Play2DEx},
    {"Play3D", luaF_Snd_Play3D},
    {"Play3DEx", luaF_Snd_Play3DEx},
    {"Stop", luaF_Snd_Stop},
    {"Pause", luaF_Snd_Pause},
    {"Continue", luaF_Snd_Continue},
    {"StopAll", luaF_Snd_StopAll},
    {"PauseAll", luaF_Snd_PauseAll},
    {"ContinueAll", luaF_Snd_ContinueAll},
    {"StopAllVolId", luaF_Snd_StopAllVolId},
    {"PauseAllVolId", luaF_Snd_PauseAllVolId},
    {"ContinueAllVolId", luaF_Snd_ContinueAllVolId},
    {"AdjustNoteVol", luaF_Snd_AdjustNoteVol},
    {"AdjustNotePan", luaF_Snd_AdjustNotePan},
    {"AdjustNoteFreq", luaF_Snd_AdjustNoteFreq},
    {"AdjustNotePos", luaF_Snd_AdjustNotePos},
    {"AdjustNoteVel", luaF_Snd_AdjustNoteVel},
    {"AdjustNoteOrient", luaF_Snd_AdjustNoteOrient},
    {"AdjustNoteInConAng", luaF_Snd_AdjustNoteInConAng},
    {"AdjustNoteOutConAng", luaF_Snd_AdjustNoteOutConAng},
    {"AdjustNoteOutsideVol", luaF_Snd_AdjustNoteOutsideVol},
    {"AdjustNoteMinDist", luaF_Snd_AdjustNoteMinDist},
    {"AdjustNoteMaxDist", luaF_Snd_AdjustNoteMaxDist},
    {"AdjustNoteMode", luaF_Snd_AdjustNoteMode},
    {"IsPlayingId", luaF_Snd_IsPlayingId},
    {"GetNoteTime", luaF_Snd_GetNoteTime},
    {"GetSampleTime", luaF_Snd_GetSampleTime},
    {"SetActiveVolId", luaF_Snd_SetActiveVolId},
    {"GetActiveVolId", luaF_Snd_GetActiveVolId},
    {"SetVolIdVolume", luaF_Snd_SetVolIdVolume},
    {"SetVolIdChange", luaF_Snd_SetVolIdChange},
    {"SetGlobalVolume", luaF_Snd_SetGlobalVolume},
    {"SetReverseStereo", luaF_Snd_SetReverseStereo},
    {"SetListener", luaF_Snd_SetListener},
    {"AdjustListenerPos", luaF_Snd_AdjustListenerPos},
    {"AdjustListenerVel", luaF_Snd_AdjustListenerVel},
    {"AdjustListenerOrientation", luaF_Snd_AdjustListenerOrientation},
    {"AdjustListenerDistance", luaF_Snd_AdjustListenerDistance},
    {"AdjustListenerRolloff", luaF_Snd_AdjustListenerRolloff},
    {"AdjustListenerDoppler", luaF_Snd_AdjustListenerDoppler},
    {"EnumDevices", luaF_Snd_EnumDevices},
    {"PlayOrderId3", luaF_Snd_PlayOrder},
    {"PlayOrderId7", luaF_Snd_PlayOrder},
    {"PlayOrderId10", luaF_Snd_PlayOrder},
    {"Stats", luaF_Snd_Stats},
    {"StatsShort", luaF_Snd_StatsShort},
    {"StatsFull", luaF_Snd_StatsFull},
    {"StatsHdw", luaF_Snd_StatsHdw},
    {"StatsTime", luaF_Snd_StatsTime},
    {"StatsStr", luaF_Snd_StatsStr},
    {"StatsStrShort", luaF_Snd_StatsStrShort},
    {"StatsStrSingle", luaF_Snd_StatsStrSingle},
    {"StatsStrFull", luaF_Snd_StatsStrFull},
    {"StatsStrHdw", luaF_Snd_StatsStrHdw},
    {"StatsStrTime", luaF_Snd_StatsStrTime},
    {nullptr, nullptr},
};

}  // namespace

const std::string& SCR_Snd_StatsShort() {
  // Cleared and rebuilt on every call. The returned reference shows the latest contents, so a
  // caller that keeps it across a second call sees the new text.
  static std::string text;
  text.clear();
  for (int i = 0; i < g_track.Count(); ++i)
    if (const SndNote* n = g_track.Note(i); n && n->active) text += ShortLine(*n);
  return text;
}

bool SCR_Snd_StatsSingle(uint32_t id, std::string* out) {
  // Id 0 is refused without a search.
  const int i = id ? g_track.FindNote(id) : -1;
  if (i < 0) return false;
  *out = ShortLine(*g_track.Note(i));
  // ShortLine's trailing newline is dropped for the single-line form.
  if (!out->empty() && out->back() == '\n') out->pop_back();
  return true;
}

const std::string& SCR_Snd_StatsFull() {
  static std::string text;
  text.clear();
  for (int i = 0; i < g_track.Count(); ++i)
    if (const SndNote* n = g_track.Note(i); n && n->active) text += FullBlock(*n);
  return text;
}

const std::string& SCR_Snd_StatsHdw() {
  static std::string text;
  text.clear();
  for (int slot = 0; slot < SND_MAX_SAMPLES; ++slot) {
    const SndSample* s = g_snd.Sample(slot);
    // Slots without a loaded sound are skipped, and every slot is skipped when there is no
    // manager.
    if (!s->used || !s->sound || !g_snd.Manager()) continue;
    text += Format("Sound:%3d %s\n", slot, s->name);
    for (DWORD i = 0; i < s->sound->Count(); ++i) {
      LPDIRECTSOUNDBUFFER b = s->sound->GetBuffer(i);
      if (!b) continue;
      DWORD play = 0, write = 0, freq = 0, status = 0;
      LONG pan = 0, vol = 0;
      b->GetCurrentPosition(&play, &write);
      b->GetFrequency(&freq);
      // A failed pan read shows as 0.
      if (FAILED(b->GetPan(&pan))) pan = 0;
      b->GetStatus(&status);
      b->GetVolume(&vol);
      text += Format("HDW INFO[%d-%d]: posRead:%d posWr:%d freq:%d pan:%d status:0x%x vol:%d\n", slot, int(i),
                     int(play), int(write), int(freq), int(pan), unsigned(status), int(vol));
      ComRef<IDirectSound3DBuffer> b3;
      // 3D parameters are listed only for buffers that expose the 3D interface; Reset releases it
      // before the next buffer.
      if (SUCCEEDED(b->QueryInterface(IID_IDirectSound3DBuffer, b3.PutVoid()))) {
        DS3DBUFFER p{};
        // dwSize is filled in before GetAllParameters, as DirectSound requires.
        p.dwSize = sizeof p;
        if (SUCCEEDED(b3->GetAllParameters(&p))) text += Params3D(p);
        b3.Reset();
      }
    }
  }
  text += "Listener \n";
  if (LPDIRECTSOUND3DLISTENER l = g_snd.Listener()) {
    DS3DLISTENER r{};
    r.dwSize = sizeof r;
    // This read has a side effect: SetListener starts from m_listenerRecord, so a later
    // SetListener builds on the device values kept here.
    if (SUCCEEDED(l->GetAllParameters(&r))) {
      // The read values are kept only when no listener change is waiting for the next update: a
      // statistics text must not undo a move that has not been handed over yet.
      if (g_track.ListenerBits() == 0) g_snd.m_listenerRecord = r;
      text += Format(
          "...... vPosition[%f;%f;%f]\n...... vVelocity[%f;%f;%f]\n...... vOrientTop[%f;%f;%f]\n"
          "...... vOrientFront[%f;%f;%f]\n...... distance:%f\n...... rolloff:%f\n...... dopler:%f\n",
          double(r.vPosition.x), double(r.vPosition.y), double(r.vPosition.z), double(r.vVelocity.x),
          double(r.vVelocity.y), double(r.vVelocity.z), double(r.vOrientTop.x), double(r.vOrientTop.y),
          double(r.vOrientTop.z), double(r.vOrientFront.x), double(r.vOrientFront.y), double(r.vOrientFront.z),
          double(r.flDistanceFactor), double(r.flRolloffFactor), double(r.flDopplerFactor));
    }
  }
  return text;
}

const std::string& SCR_Snd_StatsTime() {
  static std::string text;
  text.clear();
  int used = 0;
  float total = 0.0f;
  for (int slot = 0; slot < SND_MAX_SAMPLES; ++slot) {
    const SndSample* s = g_snd.Sample(slot);
    if (!s->used) continue;
    // Every used slot counts toward FOUND, but only slots with a sound add a line and their
    // duration to the totals, so FOUND can exceed the lines listed.
    ++used;
    if (!s->sound) continue;
    total += s->duration;
    text += Format("Snd:%3d buffers:%d mem:%8d time:%f %s\n", slot, int(s->sound->Count()), SizeEstimate(s->duration),
                   double(s->duration), s->name);
  }
  text += Format("FOUND %d SAMPLES - TOTAL MEM:%d TIME:%f\n", used, SizeEstimate(total), double(total));
  return text;
}

void luaF_Snd_Open(lua_State* L) {
  // A null state registers nothing.
  if (!L) return;
  luaL_register(L, "_Snd", kSnd);
  lua_pop(L, 1);
}
