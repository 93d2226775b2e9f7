// Modules, the shell "open" and the shell folders.
//
// Modules: LoadLibrary/GetProcAddress/FreeLibrary work over a table of stand-in modules
// ("kernel32.dll", "user32.dll", "shell32.dll" with "ShellExecuteW", "comctl32.dll",
// "riched32.dll" ...). Other stand-ins add functions with plat::RegisterModuleProc; tests make a
// module or one of its functions absent. Names compare without regard to case; a name without an
// extension gets ".dll", a directory part is ignored.
//
// Shell folders (SHGetFolderPathW), as Windows-style paths ("\" separators; the file layer turns
// them back into host paths, and a path beginning with "\" is absolute):
//   CSIDL_LOCAL_APPDATA, CSIDL_APPDATA, CSIDL_PERSONAL  -> per-user  = $XDG_DATA_HOME when it is an
//                                                           absolute path, else $HOME/.local/share
//   CSIDL_COMMON_APPDATA                                -> all-users = $ENGINE_COMMON_DATA (or
//                                                           $ENGINE_ALLUSERS_DATA) when absolute,
//                                                           else the per-user folder
// Example: XDG_DATA_HOME=/home/ann/.local/share gives "\home\ann\.local\share".
#pragma once
#include <functional>
#include <string>

#include "platform/win32/win_types.h"

#ifndef WINAPI
#define WINAPI
#endif

#ifndef HRESULT_FROM_WIN32
#define HRESULT_FROM_WIN32(x) \
  ((HRESULT)(x) <= 0 ? ((HRESULT)(x)) : ((HRESULT)(((x) & 0x0000FFFF) | (7 << 16) | 0x80000000)))
#endif

#define CSIDL_PERSONAL 0x0005
#define CSIDL_APPDATA 0x001A
#define CSIDL_LOCAL_APPDATA 0x001C
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_FLAG_CREATE 0x8000
#define CSIDL_FLAG_DONT_VERIFY 0x4000
#define CSIDL_FLAG_MASK 0xFF00
#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

// ShellExecute results of 32 and below are errors.
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_SHARE 26
#define SE_ERR_ASSOCINCOMPLETE 27
#define SE_ERR_DDETIMEOUT 28
#define SE_ERR_DDEFAIL 29
#define SE_ERR_DDEBUSY 30
#define SE_ERR_NOASSOC 31
#define SE_ERR_DLLNOTFOUND 32

// ---- Modules --------------------------------------------------------------------------------
// NULL with ERROR_MOD_NOT_FOUND for an unknown or absent module. Each load counts; the first
// runs the module's load hook.
HMODULE LoadLibraryW(LPCWSTR name);
HMODULE LoadLibraryA(LPCSTR name);
// NULL with ERROR_PROC_NOT_FOUND for an unknown or absent function (ordinals are not supported).
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);
// NULL names the executable; other modules only while loaded ("kernel32.dll", "user32.dll",
// "gdi32.dll" and "advapi32.dll" always are, unless made absent).
HMODULE GetModuleHandleW(LPCWSTR name);
HMODULE GetModuleHandleA(LPCSTR name);

// ---- Shell ----------------------------------------------------------------------------------
// Records "shell:<verb> <file> <show>" in the journal (verb "open" when NULL), then, unless
// $ENGINE_NO_SHELL is set, starts `xdg-open <file>` with an argument vector (never a shell).
// The file may be a URL or a Windows-style path ("\" becomes "/", a drive prefix "X:" is dropped;
// a text beginning with "-" gets "./" so xdg-open cannot take it for an option). Verbs other
// than "open" and "explore" give SE_ERR_NOASSOC. Returns 42 on success (with ENGINE_NO_SHELL
// too), SE_ERR_FNF for no file, SE_ERR_NOASSOC when xdg-open is missing or cannot start.
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        INT showCmd);
HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        INT showCmd);

// Writes the folder (no trailing "\", at most MAX_PATH characters with the terminator). The
// folder is created when missing, as the real ones always exist; when it cannot be: E_FAIL with
// CSIDL_FLAG_CREATE, else S_FALSE (the path is still written). E_INVALIDARG for other folders,
// E_FAIL when no home is known or the path is too long (the path is then empty).
HRESULT SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path);
HRESULT SHGetFolderPathA(HWND owner, int folder, HANDLE token, DWORD flags, LPSTR path);

// A dummy icon for index 0 of any named file; (UINT)-1 asks the count (1); NULL otherwise.
HICON ExtractIconW(HINSTANCE instance, LPCWSTR file, UINT index);

// ---- Test configuration and helpers ------------------------------------------------------------
namespace plat {

// Adds (or replaces) a function of a module, creating the module when it is unknown.
void RegisterModuleProc(const std::string& module, const std::string& name, FARPROC proc);
// Makes a module (or one of its functions) absent or present again.
void SetModulePresent(const std::string& module, bool present);
void SetModuleProcPresent(const std::string& module, const std::string& name, bool present);
// Runs `hook` when the module is loaded while not loaded before (a control library registering
// its window classes, for instance).
void SetModuleLoadHook(const std::string& module, std::function<void()> hook);
// Current load count of a module (0 when not loaded or unknown).
int ModuleLoadCount(const std::string& module);

// Host paths of the shell folders (empty when no home is known); not created here.
std::string PerUserDataDir();
std::string AllUsersDataDir();
// Host path -> Windows-style path ("/a/b" -> "\a\b").
std::u16string WindowsStylePath(const std::string& hostPath);

// Waits for every xdg-open started so far to end; returns how many were waited for.
int ShellWaitForChildren();

}  // namespace plat
