// Typed script blocks: the registry of the blocks that scripts hold (the values of _UD and the
// particle templates), each with its kind and byte size, and the references the engine keeps of them
// beyond one call.
//
// Scripts never hold a block's address: they hold its handle (base/LUA_handles.h), a light userdata
// that names the block for its life and no other block after it, whatever address the allocator gives
// the blocks made since. The engine works with addresses: a script's value goes through
// LUA_BlockFind (or the argument readers) to the block's memory, and LUA_BlockValueOf gives the
// value a script is handed.
//
// A block has two holders: the script state that made it (until _UD.Destroy or the state's end) and
// any number of engine references (LUA_BlockRef). When the script side ends, the block's handle names
// nothing any more, so no script function reaches it again, and its memory goes with the last engine
// reference. So an engine field that names a script block never sees its memory reused for another
// block while it holds it.
//
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>

struct lua_State;

enum LUA_BlockKind : uint8_t {
  LUA_BK_FLOAT = 0,
  LUA_BK_FLOATTAB,
  LUA_BK_STRING,
  LUA_BK_VEC3,
  LUA_BK_COLOR,
  LUA_BK_MATRIX,
  LUA_BK_MATERIAL,
  LUA_BK_LIGHT,
  LUA_BK_BOUNDING,
  LUA_BK_PARTICLE_TEMPLATE,
  LUA_BK_COUNT
};

// Sets of kinds for the checks.
constexpr uint32_t LUA_BlockMask(LUA_BlockKind k) { return 1u << k; }
// Every kind whose bytes are plain numbers or text that scripts may write: all but the templates,
// which hold engine fields.
constexpr uint32_t LUA_BK_PLAIN = ((1u << LUA_BK_COUNT) - 1) & ~(1u << LUA_BK_PARTICLE_TEMPLATE);
// The plain kinds that may be read as floats: all but a String, which must keep its terminator.
constexpr uint32_t LUA_BK_FLOATS = LUA_BK_PLAIN & ~(1u << LUA_BK_STRING);

const char* LUA_BlockKindName(LUA_BlockKind kind);

// A new zeroed block of `size` bytes (1 to LUA_BLOCK_MAX) in the registry, with a handle of its own;
// none when the size is out of range or memory fails. The caller hands its address to a state
// (LUA_StateMemRegister, kind Block, with LUA_BlockDrop as the deleter) and its handle to the script.
constexpr size_t LUA_BLOCK_MAX = size_t(256) << 20;
void* LUA_BlockNew(size_t size, LUA_BlockKind kind);
// The allocation LUA_BlockNew makes (calloc) and the release of a block's memory (free): tests put in a
// failing allocation, or one that gives an address it was given back again; nullptr puts the
// default back.
typedef void* (*LUA_BlockCallocFunc)(size_t count, size_t size);
typedef void (*LUA_BlockFreeFunc)(void* p);
void LUA_BlockSetAlloc(LUA_BlockCallocFunc alloc, LUA_BlockFreeFunc release);
// The script side of the block at that address ends: its handle names nothing from now on; its memory
// goes now, or with the last engine reference. Nothing for an address that is not a live block.
void LUA_BlockDrop(void* block);

// The value a script holds for the live block at `block` (its handle); null for any other address.
void* LUA_BlockValueOf(const void* block);
// The byte size of the live block at `block`; 0 for any other address.
size_t LUA_BlockSizeAt(const void* block);
// The live block a script's value names: its address, size and kind; null for any other value (the
// handle of a block whose script side ended, an address, anything else).
void* LUA_BlockFind(const void* value, size_t* size, LUA_BlockKind* kind);
// Whether a script's value is the handle of a block whose script side has ended (destroyed, or made
// by a state that has closed): what the refusals say of it.
bool LUA_BlockStale(const void* value);
// The number of blocks the scripts hold.
int LUA_BlockCount();
// The number of blocks whose script side ended but that engine references keep.
int LUA_BlockKeptCount();

// Argument i of L as a block of one of `kinds` with at least `need` bytes: its address. Nil, a missing
// argument and the null light userdata are none without a word; anything else that does not fit is
// none with a log line that names `fn` (a destroyed block's: "... is a block of _UD already
// destroyed").
void* LUA_BlockArg(lua_State* L, int i, uint32_t kinds, size_t need, const char* fn);
// The same for a value read from a table: the log lines name the value `what` ("key world_bound"),
// since a stack slot means nothing to the script that wrote the table.
void* LUA_BlockValue(lua_State* L, int i, uint32_t kinds, size_t need, const char* fn, const char* what);
// The same test on a value already taken from the stack (null: none without a word).
void* LUA_BlockCheck(void* value, uint32_t kinds, size_t need, const char* fn);

struct LUA_block_rec_s;
class LUA_BlockRef;

// What LUA_BlockTake found for a script's value.
enum LUA_BlockFit : uint8_t {
  LUA_BF_NONE = 0,  // names no live block (nothing taken)
  LUA_BF_TAKEN,     // a live block of one of the kinds and at least the size: `ref` holds it
  LUA_BF_UNFIT,     // a live block of another kind or too small (nothing taken)
};
// One lookup that both checks the block a script's value names and takes a reference to it: what a
// queue builder does for every object it queues. `ref` is replaced only when the block fits; its get()
// is then the block's address.
LUA_BlockFit LUA_BlockTake(const void* value, uint32_t kinds, size_t need, LUA_BlockRef* ref);

// An owned reference: the block's memory stays while a reference to it exists. Taking one costs one
// lookup; copying and dropping one cost none (the reference knows the block's record), but the last
// drop of a block the scripts let go of.
class LUA_BlockRef {
 public:
  LUA_BlockRef() = default;
  // Takes a reference to the live block at that address; a null address, or one that is not a live
  // block's, gives an empty reference.
  explicit LUA_BlockRef(void* block);
  LUA_BlockRef(const LUA_BlockRef& o);
  LUA_BlockRef(LUA_BlockRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)), r_(std::exchange(o.r_, nullptr)) {}
  LUA_BlockRef& operator=(const LUA_BlockRef& o);
  LUA_BlockRef& operator=(LUA_BlockRef&& o) noexcept;
  ~LUA_BlockRef() { Reset(); }

  // Inline: most references dropped are empty (a builder's argument that was no block) or not the last.
  void Reset() {
    if (p_) Drop();
  }
  void* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  friend LUA_BlockFit LUA_BlockTake(const void* value, uint32_t kinds, size_t need, LUA_BlockRef* ref);
  void Drop();
  void* p_ = nullptr;
  LUA_block_rec_s* r_ = nullptr;  // the block's record (records do not move while they exist)
};

// A typed view of an owned reference, for engine fields that name a block of one layout.
template <class T>
class LUA_BlockPtr {
 public:
  LUA_BlockPtr() = default;
  LUA_BlockPtr(std::nullptr_t) {}
  explicit LUA_BlockPtr(T* block) : ref_(block) {}
  LUA_BlockPtr& operator=(std::nullptr_t) {
    ref_.Reset();
    return *this;
  }
  T* get() const { return static_cast<T*>(ref_.get()); }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return ref_.get() != nullptr; }
  bool operator==(std::nullptr_t) const { return !ref_; }

 private:
  LUA_BlockRef ref_;
};
