// The cursor with which script functions walk a table argument: it enters tables, steps from key to
// key depth-first, tells the key's text and pops the value as a number, a string or a userdata. It
// does no type checks for the caller: the caller decides by the key what to read, and a value of
// another type reads as Lua converts it (a non-number as 0, a non-string as no text).
//
// Typical use:
//   LUA_CTableReader r;
//   r.Init(L, 1, lua_gettop(L));
//   if (r.Begin() == 0)
//     while (r.NextKey(0)) {
//       if (!strcmp(r.Key(), "fx")) fx = r.PopNumber();
//       else if (!strcmp(r.Key(), "pos")) { r.Enter(); r.ReadVec3Entered(); }
//       else r.Skip();
//     }
//
// Stack layout: each entered level owns two slots above the caller's top: the level's traversal key
// and, for levels below the first, the table being walked (level 1 walks the argument in place).
// The reader keeps track of which slots exist, so a misused cursor never steps a table without its
// key, never pops below the caller's top, and leaves the stack at the caller's top once every level
// has been left.
//
// Texts returned for keys and string values stay valid while the argument table holds them; texts
// made from number values stay valid as long as the reader lives.
#pragma once
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

struct lua_State;

// Status values.
constexpr int LUA_TR_OK = 0;
constexpr int LUA_TR_UNDERFLOW = 1;  // left more tables than entered
constexpr int LUA_TR_NIL = 2;        // the value or the argument is nil (or not a table to enter)
constexpr int LUA_TR_END = 3;        // the table has no more entries

class LUA_CTableReader {
 public:
  LUA_CTableReader() = default;
  LUA_CTableReader(const LUA_CTableReader&) = delete;
  LUA_CTableReader& operator=(const LUA_CTableReader&) = delete;

  // Attaches to the table at tableIndex; top is the caller's stack top (for a table that is the
  // last argument both are the argument count). Depth 0; the status is left as it was.
  void Init(lua_State* L, int tableIndex, int top);
  // Enters a table: at depth 0 the argument, deeper the value of the next entry of the current
  // table. 0 when entered, 1 otherwise (status 2 for a nil or non-table argument; status 3 when the
  // current table is exhausted; a non-table entry stays on the stack for Skip).
  int Begin();
  // Descends into the value just reached, without checks. Returns the last next result.
  int Enter();
  // Leaves one level. keyConsumed tells that the level's key is gone (status 3 counts as such).
  void End(bool keyConsumed);
  // Steps to the next entry: 1 an entry (its value waits at the top), 0 the walk is finished,
  // -1 the end of a nested table when stop is set (key "!endtable", status 3). Without stop an
  // exhausted table is left and the walk goes on in its parent.
  int NextKey(int stop);
  // Discards the current value (a whole nested table), or leaves a level whose end was reached.
  void Skip();

  double PopNumber();
  const char* PopString();
  const char* PopStringLen(size_t* length);
  void* PopUserData();

  // The next array value of the current table as a number; the previous number when there is none.
  double NextNumber();

  // Vector reads. A vector table that is short repeats its last number; (0, 0, ...) when there is no
  // table to read.
  const float* ReadVec3();
  const float* ReadVec4();
  int ReadFloats(int count, float* floats);
  const float* ReadVec3Entered();
  const float* ReadVec4Entered();
  int ReadFloatsEntered(int count, float* floats);
  bool ReadRange(float* first, float* second);
  bool ReadFloatArrays(int count, float* first, float* second);

  // State of the cursor.
  const char* Key() const { return m_key; }
  int Status() const { return m_status; }
  int Depth() const { return m_depth; }
  int ValueType() const { return m_valueType; }
  int NextResult() const { return m_nextResult; }
  double Number() const { return m_number; }
  const char* Text() const { return m_text; }
  int Top() const { return m_top; }

 private:
  // What the stack holds for one entered level.
  enum LevelState : char {
    LEVEL_KEY,        // the traversal key is on the stack
    LEVEL_EXHAUSTED,  // the traversal ended and took the key
    LEVEL_HOLLOW,     // no slots at all (the Lua stack could not grow)
  };

  int KeySlot(int level) const { return m_top + 2 * level - 1; }
  int TableSlot(int level) const { return level == 1 ? m_baseIndex : m_top + 2 * (level - 1); }
  LevelState& Level(int level) { return m_levels[static_cast<size_t>(level - 1)]; }
  // The current level's state (depth >= 1).
  LevelState& Current() { return Level(m_depth); }
  // True when a value reached by the last step waits at the top.
  bool ValuePending() const;
  // Opens a new level whose table is the value at valueSlot (which may be missing).
  void PushLevel(int valueSlot);
  // One step of the current table: 1 an entry, 0 none (exhausted, or nothing to step).
  int Step();
  // Stack top that belongs to the levels up to and including `level`.
  int SettledTop(int level);
  const char* Keep(const char* s, size_t n);

  double m_number = 0.0;
  const char* m_text = nullptr;
  int m_nextResult = 1;
  int m_baseIndex = 0;
  int m_currentIndex = 0;
  int m_top = 0;
  int m_depth = 0;
  int m_valueType = -1;
  int m_status = LUA_TR_OK;
  lua_State* m_L = nullptr;
  const char* m_key = "";
  float m_vec3[3] = {};
  float m_quad[4] = {};
  std::vector<LevelState> m_levels;
  std::deque<std::string> m_kept;  // texts made from numbers
};
