// The table cursor of script functions (see the header for the protocol and the stack layout).
#include "base/LUA_tablereader.h"

#include <lua.hpp>

namespace {

// Type at an index, LUA_TNONE for an index that names no slot.
int TypeAt(lua_State* L, int index) {
  if (index == 0) return LUA_TNONE;
  if (index > 0 && index > lua_gettop(L)) return LUA_TNONE;
  return lua_type(L, index);
}

}  // namespace

void LUA_CTableReader::Init(lua_State* L, int tableIndex, int top) {
  (void)top;  // the stack itself tells the caller's top; a stale count must not misplace the slots
  m_L = L;
  m_top = L ? lua_gettop(L) : 0;
  if (tableIndex < 0 && tableIndex > LUA_REGISTRYINDEX) tableIndex = m_top + tableIndex + 1;
  m_baseIndex = tableIndex;
  m_currentIndex = tableIndex;
  m_depth = 0;
  m_levels.clear();
  m_nextResult = 1;
}

bool LUA_CTableReader::ValuePending() const {
  if (!m_L || m_depth < 1 || m_levels[static_cast<size_t>(m_depth - 1)] != LEVEL_KEY) return false;
  return lua_gettop(m_L) == KeySlot(m_depth) + 1;
}

int LUA_CTableReader::SettledTop(int level) {
  for (; level > 0; --level) {
    switch (Level(level)) {
      case LEVEL_KEY: return KeySlot(level);
      case LEVEL_EXHAUSTED: return KeySlot(level) - 1;
      case LEVEL_HOLLOW: break;  // no slots of its own: ask the parent
    }
  }
  return m_top;
}

void LUA_CTableReader::PushLevel(int valueSlot) {
  const int next = m_depth + 1;
  // Levels that cannot get their slots are still counted, so End pairs with Enter; they read as empty.
  const bool hollow = (m_depth > 0 && Current() == LEVEL_HOLLOW) || !lua_checkstack(m_L, 4);
  if (!hollow) {
    // Placeholders fill the slots of a value that is not there, so every level keeps its position.
    lua_settop(m_L, valueSlot);
    lua_pushnil(m_L);
  }
  m_levels.push_back(hollow ? LEVEL_HOLLOW : LEVEL_KEY);
  m_depth = next;
  if (!hollow) m_currentIndex = TableSlot(next);
}

int LUA_CTableReader::Step() {
  if (!m_L || m_depth < 1) {
    m_nextResult = 0;
    return 0;
  }
  LevelState& state = Current();
  // A table whose walk has ended is never stepped again: its key is gone.
  if (state != LEVEL_KEY) {
    m_nextResult = 0;
    return 0;
  }
  const int key = KeySlot(m_depth);
  if (lua_gettop(m_L) < key) {
    state = LEVEL_EXHAUSTED;
    lua_settop(m_L, key - 1);
    m_nextResult = 0;
    return 0;
  }
  lua_settop(m_L, key);  // a value the caller left unread is dropped
  if (TypeAt(m_L, TableSlot(m_depth)) != LUA_TTABLE) {
    lua_settop(m_L, key - 1);
    state = LEVEL_EXHAUSTED;
    m_nextResult = 0;
    return 0;
  }
  if (lua_next(m_L, TableSlot(m_depth)) != 0) {
    m_nextResult = 1;
    return 1;
  }
  state = LEVEL_EXHAUSTED;
  m_nextResult = 0;
  return 0;
}

int LUA_CTableReader::Begin() {
  if (!m_L) {
    m_status = LUA_TR_NIL;
    return 1;
  }
  if (m_depth == 0) {
    m_status = LUA_TR_OK;
    // A nil, missing or non-table argument is not entered, so the caller's key loop does not run.
    if (TypeAt(m_L, m_baseIndex) != LUA_TTABLE) {
      m_status = LUA_TR_NIL;
      return 1;
    }
    PushLevel(m_top);
    return 0;
  }
  if (Current() != LEVEL_KEY) {
    m_status = LUA_TR_END;
    return 1;
  }
  m_status = LUA_TR_OK;
  const int t = TypeAt(m_L, TableSlot(m_depth));
  if (t == LUA_TNIL || t == LUA_TNONE) {
    m_status = LUA_TR_NIL;
    return 1;
  }
  if (!Step()) {
    m_status = LUA_TR_END;
    return 1;
  }
  if (lua_type(m_L, -1) != LUA_TTABLE) return 1;  // the entry stays for Skip
  PushLevel(KeySlot(m_depth) + 1);
  return 0;
}

int LUA_CTableReader::Enter() {
  if (!m_L) return m_nextResult;
  PushLevel(m_depth == 0 ? m_top : KeySlot(m_depth) + 1);
  return m_nextResult;
}

void LUA_CTableReader::End(bool keyConsumed) {
  (void)keyConsumed;  // the reader knows whether the level's key is still on the stack
  if (m_depth <= 0) {
    m_status = LUA_TR_UNDERFLOW;
    m_depth = 0;
    return;
  }
  m_levels.pop_back();
  --m_depth;
  if (m_L) lua_settop(m_L, SettledTop(m_depth));
  m_currentIndex = m_baseIndex;
  for (int level = m_depth; level > 0; --level) {
    if (Level(level) != LEVEL_HOLLOW) {
      m_currentIndex = TableSlot(level);
      break;
    }
  }
  m_status = LUA_TR_OK;
}

int LUA_CTableReader::NextKey(int stop) {
  if (m_depth == 0) return 0;
  for (;;) {
    if (Step()) {
      m_valueType = lua_type(m_L, -1);
      // Keys are type-checked before any conversion: converting a number key in place would
      // break the traversal.
      m_key = lua_type(m_L, -2) == LUA_TSTRING ? lua_tostring(m_L, -2) : "__idx";
      return 1;
    }
    if (stop) {
      m_nextResult = -1;
      m_status = LUA_TR_END;
      m_key = "!endtable";
      return -1;
    }
    End(true);
    if (m_depth == 0) {
      m_nextResult = 0;
      return 0;
    }
  }
}

void LUA_CTableReader::Skip() {
  if (m_depth >= 1 && (m_status == LUA_TR_END || Current() != LEVEL_KEY)) {
    End(true);
    return;
  }
  // A nested table is passed over whole by dropping it, like any other value.
  if (ValuePending()) lua_pop(m_L, 1);
}

const char* LUA_CTableReader::Keep(const char* s, size_t n) {
  m_kept.emplace_back(s, n);
  return m_kept.back().c_str();
}

double LUA_CTableReader::PopNumber() {
  if (!ValuePending()) return 0.0;
  double v = lua_tonumber(m_L, -1);
  lua_pop(m_L, 1);
  return v;
}

const char* LUA_CTableReader::PopStringLen(size_t* length) {
  if (length) *length = 0;
  m_text = nullptr;
  if (!ValuePending()) return nullptr;
  size_t n = 0;
  const char* s = nullptr;
  const int t = lua_type(m_L, -1);
  if (t == LUA_TSTRING) {
    s = lua_tolstring(m_L, -1, &n);  // held by the table
  } else if (t == LUA_TNUMBER) {
    // The converted text lives only in the popped slot, so the reader keeps a copy.
    const char* converted = lua_tolstring(m_L, -1, &n);
    s = converted ? Keep(converted, n) : nullptr;
  }
  lua_pop(m_L, 1);
  if (length && s) *length = n;
  m_text = s;
  return s;
}

const char* LUA_CTableReader::PopString() { return PopStringLen(nullptr); }

void* LUA_CTableReader::PopUserData() {
  if (!ValuePending()) {
    m_text = nullptr;
    return nullptr;
  }
  void* p = lua_touserdata(m_L, -1);
  lua_pop(m_L, 1);
  m_text = static_cast<const char*>(p);
  return p;
}

double LUA_CTableReader::NextNumber() {
  if (Step()) {
    if (lua_isnil(m_L, -1)) {
      m_status = LUA_TR_NIL;
    } else {
      m_number = lua_tonumber(m_L, -1);
      m_status = LUA_TR_OK;
    }
    lua_pop(m_L, 1);
    return m_number;
  }
  m_status = LUA_TR_END;
  return m_number;
}

const float* LUA_CTableReader::ReadVec3() {
  if (Begin() != 0) {
    m_vec3[0] = m_vec3[1] = m_vec3[2] = 0.0f;
    return m_vec3;
  }
  for (float& v : m_vec3) v = static_cast<float>(NextNumber());
  End(false);
  return m_vec3;
}

const float* LUA_CTableReader::ReadVec4() {
  if (Begin() != 0) {
    m_quad[0] = m_quad[1] = m_quad[2] = m_quad[3] = 0.0f;
    return m_quad;
  }
  for (float& v : m_quad) v = static_cast<float>(NextNumber());
  End(false);
  return m_quad;
}

int LUA_CTableReader::ReadFloatsEntered(int count, float* floats) {
  for (int i = 0; i < count; ++i) {
    double v = NextNumber();
    if (m_status == LUA_TR_NIL || m_status == LUA_TR_END) break;
    if (floats) floats[i] = static_cast<float>(v);
  }
  End(false);
  return 0;
}

int LUA_CTableReader::ReadFloats(int count, float* floats) {
  if (Begin() != 0) return 1;
  return ReadFloatsEntered(count, floats);
}

const float* LUA_CTableReader::ReadVec3Entered() {
  for (float& v : m_vec3) {
    double n = NextNumber();
    if (m_status != LUA_TR_OK) break;
    v = static_cast<float>(n);
  }
  End(false);
  return m_vec3;
}

const float* LUA_CTableReader::ReadVec4Entered() {
  for (float& v : m_quad) {
    double n = NextNumber();
    if (m_status != LUA_TR_OK) break;
    v = static_cast<float>(n);
  }
  End(false);
  return m_quad;
}

bool LUA_CTableReader::ReadRange(float* first, float* second) {
  Enter();
  double a = NextNumber();
  if (first) *first = static_cast<float>(a);
  if (m_status == LUA_TR_OK) {
    double b = NextNumber();
    if (m_status != LUA_TR_OK) b = a;
    if (second) *second = static_cast<float>(b);
  }
  End(false);
  return true;
}

bool LUA_CTableReader::ReadFloatArrays(int count, float* first, float* second) {
  Enter();
  if (ReadFloats(count, first) == 0 && ReadFloats(count, second) != 0 && first && second) {
    for (int i = 0; i < count; ++i) second[i] = first[i];
  }
  End(false);
  return true;
}
