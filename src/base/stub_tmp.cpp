/*
 * Gives the allocator, the narrow and wide string classes and the debug console minimal bodies.
 * Allocation goes straight to the C runtime heap, and statistics and counts come back zero or
 * empty. The string setters and edits change nothing and report success. Every console call does
 * nothing or reports no window and no text. The script allocator hook reaches the runtime through
 * the script heap.
 */
#include "base/T_memalloc.h"
#include "base/T_string.h"
#include "base/dbg_console.h"
#include <cstdlib>
// The system-heap pair starts as the runtime's malloc and free; locked is only stored.
T_CMemAlloc::T_CMemAlloc(bool locked) : m_locked(locked), m_sysAlloc(std::malloc), m_sysFree(std::free) {}
T_CMemAlloc::~T_CMemAlloc() {}
// These call the runtime directly, so a null from Malloc or Realloc is the runtime's failure, and
// a failed Realloc leaves the old block in place.
void* T_CMemAlloc::Malloc(size_t n) { return std::malloc(n); }
void T_CMemAlloc::Free(void* p) { std::free(p); }
void* T_CMemAlloc::Realloc(void* p, size_t n) { return std::realloc(p, n); }
void T_CMemAlloc::Trim(int, int, int) {}
void T_CMemAlloc::FreeAll() {}
void T_CMemAlloc::ClearStats(int) {}
T_MemStats T_CMemAlloc::GetStats(int) const { return {}; }
T_MemInfo T_CMemAlloc::InfoPass() const { return {}; }
void T_CMemAlloc::SetSystemHeap(T_SysAllocFunc a, T_SysFreeFunc f) { m_sysAlloc = a; m_sysFree = f; }
size_t T_CMemAlloc::SizeClass(size_t) { return 7; }
int T_CMemAlloc::Bucket(const void*) { return 0; }
int T_CMemAlloc::FreeListIndex(size_t) { return 0; }
int T_CMemAlloc::FreeSmallCount(int) const { return 0; }
int T_CMemAlloc::FreeLargeCount() const { return 0; }
int T_CMemAlloc::LiveCount() const { return 0; }
int T_CMemAlloc::LiveSize(const void*) const { return -1; }
// Each heap is made on its first call and never destroyed, so code running during static
// destruction still reaches it; only MemString is built with locked set.
T_CMemAlloc& MemGeneral() { static T_CMemAlloc* p = new T_CMemAlloc(false); return *p; }
T_CMemAlloc& MemString() { static T_CMemAlloc* p = new T_CMemAlloc(true); return *p; }
T_CMemAlloc& MemScript() { static T_CMemAlloc* p = new T_CMemAlloc(false); return *p; }
void* LUA_Realloc(void* b, size_t n) { return MemScript().Realloc(b, n); }
void LUA_Free(void* b) { MemScript().Free(b); }
// Follows Lua's allocator contract: a new size of zero frees the block and returns null; any other
// size reallocates, and a null ptr makes that a fresh allocation.
void* LUA_AllocHook(void*, void* ptr, size_t, size_t nsize) { if (!nsize) { LUA_Free(ptr); return nullptr; } return LUA_Realloc(ptr, nsize); }

// Construction and assignment go through Set, which changes nothing and reports success, so
// Length, Compare and Find give 0, 0 and -1 whatever the text.
TCString::TCString(const char* s) { Set(s); }
TCString::TCString(const TCString& o) { Set(o); }
TCString::TCString(const char* s, int n) { Set(s, n); }
TCString::TCString(const WCHAR*) {}
TCString::TCString(const WCHAR*, int) {}
TCString::~TCString() { Free(); }
TCString& TCString::operator=(const TCString& o) { if (this != &o) Set(o); return *this; }
// The other's pointer is taken and nulled, so only one object frees it; without the self check a
// self-move would free and then clear its own pointer.
TCString& TCString::operator=(TCString&& o) noexcept { if (this != &o) { Free(); m_str = o.m_str; o.m_str = nullptr; } return *this; }
TCString& TCString::operator=(const char* s) { Set(s); return *this; }
bool TCString::Set(const char*) { return true; }
bool TCString::Set(const TCString&) { return true; }
bool TCString::Set(const char*, int) { return true; }
void TCString::Free() {}
int TCString::Length() const { return 0; }
int TCString::Compare(const TCString&) const { return 0; }
int TCString::Compare(const char*) const { return 0; }
TCString& TCString::operator+=(const TCString&) { return *this; }
TCString& TCString::operator+=(const char*) { return *this; }
int TCString::Find(const char*, int, int) const { return -1; }
// The wide class keeps nothing: even its move leaves the source untouched.
TCStringW::TCStringW(const WCHAR*) {}
TCStringW::TCStringW(const TCStringW&) {}
TCStringW::TCStringW(const char*) {}
TCStringW::TCStringW(const char*, int) {}
TCStringW::~TCStringW() {}
TCStringW& TCStringW::operator=(const TCStringW&) { return *this; }
TCStringW& TCStringW::operator=(TCStringW&&) noexcept { return *this; }
TCStringW& TCStringW::operator=(const WCHAR*) { return *this; }
bool TCStringW::Set(const WCHAR*) { return true; }
bool TCStringW::Set(const TCStringW&) { return true; }
bool TCStringW::Set(const WCHAR*, int) { return true; }
bool TCStringW::SetBytes(const void*, int) { return true; }
void TCStringW::Free() {}
int TCStringW::Length() const { return 0; }
int TCStringW::Compare(const TCStringW&) const { return 0; }
int TCStringW::Compare(const WCHAR*) const { return 0; }
TCStringW& TCStringW::operator+=(const TCStringW&) { return *this; }
TCStringW& TCStringW::operator+=(const WCHAR*) { return *this; }
int TCStringW::Find(const WCHAR*, int, int) const { return -1; }

S_ConsoleHooks_s S_ConsoleHooks = {0xF08010, S_ConsoleOnClose, nullptr};
void S_ConsoleOnClose() {}
// Both initializers return no window, and the queries below report the console hidden, idle and
// empty.
HWND S_ConsoleInit(DWORD, HWND, const char*, const WCHAR*, int, int, int, int) { return nullptr; }
HWND S_ConsoleInit(DWORD, HWND, const char*, const char*, int, int, int, int) { return nullptr; }
void S_ConsoleClose() {}
void S_ConsoleShow() {}
void S_ConsoleHide() {}
void S_ConsoleActivate() {}
void S_ConsoleSetCommandFunc(S_ConsoleCommandFunc) {}
void S_ConsolePrintfE(const char*, ...) {}
void S_ConsolePrintfE(const WCHAR*, ...) {}
void S_ConsolePrintfI(const char*, ...) {}
void S_ConsolePrintfI(const WCHAR*, ...) {}
void S_ConsolePrintf(S_ConsoleColor, const char*, ...) {}
void S_ConsoleLocation(int, const char*, const char*) {}
bool S_ConsoleRegisterClass(HINSTANCE) { return true; }
LRESULT S_ConsoleFrameProc(HWND, UINT, WPARAM, LPARAM) { return 0; }
LRESULT wndproc(HWND, UINT, WPARAM, LPARAM) { return 0; }
HWND S_ConsoleGetWindow() { return nullptr; }
HWND S_ConsoleGetEdit() { return nullptr; }
bool S_ConsoleIsVisible() { return false; }
bool S_ConsoleIsForeground() { return false; }
bool S_ConsoleIsPrinting() { return false; }
bool S_ConsoleHasLog() { return false; }
bool S_ConsoleIsHtmlLog() { return false; }
std::u16string S_ConsoleGetText() { return {}; }
std::vector<S_ConsoleRun> S_ConsoleGetRuns() { return {}; }
void S_ConsoleGetSel(int*, int*) {}
int S_ConsoleGetPromptPos() { return 0; }
int S_ConsoleGetHistoryCount() { return 0; }
std::u16string S_ConsoleGetCommandLine() { return {}; }
void S_ConsoleKeyDown(UINT) {}
void S_ConsoleChar(WCHAR) {}
void S_ConsoleType(const WCHAR*, bool) {}
void S_ConsoleSetMirror(bool) {}
