// Files and directories, the ".mf" archives and the file search list.
//
// Paths are UTF-16 engine paths ("\"-separated; the platform layer maps them to the host).
// Load, save and copy return 0 on success and 1 on failure; failures are reported on the console
// and log. Blocks handed out by SYS_FileLoad and CMultiFile::Load come from the ordinary heap (or
// what a test put in with CMultiFile::SetAlloc) and are released with CMultiFile::FreeData.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_set>

#include "base/T_array.h"
#include "base/T_string.h"
#include "platform/win32/win_types.h"

// ---- directory records ----------------------------------------------------------------

// Main directory: the working directory at start followed by "\" (always ends with "\"),
// then made current. Called once at start-up, before anything is resolved.
void SYS_DirInitMain();
// Makes the main directory followed by a relative path current; true when the system accepted it.
bool SYS_DirInitCurrent(const WCHAR* relPath);
// Makes a path current ('/' accepted for '\'), logging "setcurrdir %s\n"; true when accepted.
// The record becomes the directory the system then reports (absolute, with a trailing "\" when
// the given path ended with a separator) and keeps its old value when the system refuses.
bool SYS_DirSetCurrent(const WCHAR* path);
// Creates one directory; true on success.
bool SYS_DirCreate(const WCHAR* path);
// Deletes the files of a directory tree and removes the directory; the engine is left in its
// parent. 0 when the directory was removed, 1 otherwise (an empty path and a file-system root are
// refused). Sub-directories are emptied of files but not removed, so a tree with folders stays.
int SYS_DirDelete(const WCHAR* path);
// Copies the files of the source listing (pattern, kind, recursion as SYS_CFileList) from the
// source folder to the same relative paths under the destination; a listed folder is created
// there. 0 when every entry was copied, 1 otherwise.
int SYS_DirCopy(const WCHAR* dst, const WCHAR* src, const WCHAR* pattern, int kind, int recurse);
// Per-user and all-users data folders: shell folder + "\" + name + "\", created when missing, then
// added to the search list (all-users first).
void SYS_InitUserDirs(const WCHAR* appName);
// Replaces every occurrence of one character in place; false for an empty text.
bool SYS_StrReplaceCharW(WCHAR* text, WCHAR from, WCHAR to);

// The records (never null; "" until set).
const WCHAR* SYS_GetMainDir();
const WCHAR* SYS_GetCurrentDir();
const WCHAR* SYS_GetUserDir();
const WCHAR* SYS_GetAllUsersDir();
// Test programs that run many tests in one process: every record back to "".
void SYS_DirRecordsClearForTests();

// ---- files ----------------------------------------------------------------------------

// Reads count bytes at a 64-bit offset (negative: from the start), with the reports of
// SYS_FileLoadRaw; the number of bytes read goes to bytesRead.
int SYS_FileReadAt(const WCHAR* path, void* buffer, DWORD count, int64_t offset, DWORD* bytesRead);
// The same on a handle open for reading, without reports: 0, 1 when the seek failed, 2 when the read
// did (bytesRead then says what was read).
int SYS_FileReadAtHandle(HANDLE h, void* buffer, DWORD count, int64_t offset, DWORD* bytesRead);
// Reads count bytes at offset (a negative offset reads from the start). 0 when the read call
// succeeded (a shorter file gives fewer bytes; their number goes to bytesRead), 1 otherwise.
int SYS_FileLoadRaw(const WCHAR* path, void* buffer, DWORD count, LONG offset, DWORD* bytesRead = nullptr);
// With *block null: allocates the file's size (an empty file fails), stores it in *size and
// reads; otherwise reads *size bytes into *block. 0 ok, 1 failure (a block allocated here is
// freed again and *block cleared).
int SYS_FileLoad(const WCHAR* path, void** block, DWORD* size, LONG offset);
// Writes the buffer as the whole file. A plain file (or a missing one) is replaced only once every
// byte is written to a temporary beside it (SYS_FileSaveTempName), so a failed or killed save leaves
// the old file as it was; a device or link is written in place. 0 ok, 1 failure.
int SYS_FileSaveRaw(const WCHAR* path, const void* buffer, DWORD count);
// The temporary a save of `target` is written under before it is renamed over it: beside it, the
// target's name followed by ".~<process id>.save" (the name cut to fit a file name). Temporaries of
// exactly this form for `target` whose process no longer runs (left by a killed save) are removed
// first. "" for an empty target.
std::u16string SYS_FileSaveTempName(const WCHAR* target);
// Renames a file to a name no file has yet (never replacing one, without regard to case). False
// when it failed, with the last error ERROR_ALREADY_EXISTS when the name is taken.
bool SYS_FileRenameNew(const WCHAR* from, const WCHAR* to);
// Size in bytes (low 32 bits); 0 when the file cannot be opened (reported) or sized.
DWORD SYS_FileGetSize(const WCHAR* path);
// The whole size of a file on disk (all 64 bits, unlike SYS_FileGetSize), for a limit checked before
// anything is read. False, silently, when it cannot be sized.
bool SYS_FileSizeOnDisk(const WCHAR* path, uint64_t* size);
// 1 when the path opens for reading as a file (a directory never does), else 0.
int SYS_FileIsPresent(const WCHAR* path);
// Whole-file copy. 0 ok, 1 failure (reported).
int SYS_FileCopy(const WCHAR* dst, const WCHAR* src);
// Last-write time of an open file in local time as "YYYY/MM/DD_hh:mm:ss:ms" (milliseconds in
// two or three digits) into out (SYS_FILE_TIME_CHARS characters). 1 ok, 0 when the time cannot
// be read (out untouched).
constexpr int SYS_FILE_TIME_CHARS = 32;
int SYS_FileGetTimeString(HANDLE file, WCHAR* out);
// -1 when the first file was written earlier, 1 later, 0 at the same time; -1000 when either
// cannot be opened.
int SYS_FileCompareTime(const WCHAR* first, const WCHAR* second);

// ---- directory listings -------------------------------------------------------------------

// Listing kinds.
constexpr int SYS_FILELIST_ALL = 0;    // any value other than 1 and 2
constexpr int SYS_FILELIST_DIRS = 1;   // directories only
constexpr int SYS_FILELIST_FILES = 2;  // files only

struct file_node_s {
  WCHAR* path;        // relative to the listed directory, on the general pool
  DWORD sizeKB;       // 64-bit size >> 10, truncated to 32 bits
  file_node_s* next;  // walk by the list's count
};
struct file_list_s {
  int32_t count;
  file_node_s* first;
};

class SYS_CFileList {
 public:
  // Appends the entries of prefix+pattern ("." and ".." left out) to the list; with recursion
  // every directory entry is listed in turn under prefix + name + "\". Symbolic links to
  // folders are listed but not entered.
  void ProcessDir(const WCHAR* prefix, const WCHAR* pattern, file_list_s* list, int kind, int recurse);
  // Starts the list afresh and lists a directory (entered for the listing, the process's
  // current directory restored after). An empty name lists the current directory; a directory
  // that cannot be entered gives an empty list.
  void ProcessDirIn(const WCHAR* dir, const WCHAR* pattern, file_list_s* list, int kind, int recurse);
  // Starts the list afresh and lists the current directory with "*.*".
  void ProcessCurrent(file_list_s* list, int kind, int recurse);

  static void FreeList(file_list_s* list);
  // Path of node i (0-based); null when i is outside the list.
  static const WCHAR* GetName(const file_list_s* list, int i);
  // Sorts the nodes by path without regard to case (A-Z folded).
  static void SortList(file_list_s* list, int ascending);

 private:
  bool m_first = true;
  file_node_s* m_last = nullptr;
  file_node_s* m_node = nullptr;
};

// ---- archives ---------------------------------------------------------------------------

// XORs a buffer in place with a key (the key index starts at keyIndex and wraps); returns the
// next key index.
DWORD SYS_BufferXor(void* buffer, DWORD count, const BYTE* key, DWORD keyLength, DWORD keyIndex = 0);
// Turns every doubled backslash of a path into one, in place.
void SYS_PathCollapseSlashes(WCHAR* path);

constexpr DWORD MULTIFILE_MAGIC = 0xBABAFFBA;
constexpr int MULTIFILE_HEADER_SIZE = 12;
constexpr int MULTIFILE_ENTRY_SIZE = 88;
constexpr int MULTIFILE_NAME_CHARS = 32;

// One directory entry of an archive, unscrambled. The name holds up to 32 characters and is
// always terminated here (the stored 64 bytes need not be).
struct multifile_entry_s {
  BYTE key[16];
  WCHAR name[MULTIFILE_NAME_CHARS + 1];
  DWORD offset;  // from the start of the archive
  DWORD size;
};

class CMultiFile {
 public:
  // Reads and checks the header and every entry; true when the archive is usable.
  bool Open(const WCHAR* path);
  // Index of the first entry named like the name's file part (after its last '\'), without regard
  // to case; its data size to size. -1 when absent.
  int Find(const WCHAR* name, DWORD* size = nullptr) const;
  // The entry's data, unscrambled, in a new block of its size (release with FreeData).
  bool Load(const WCHAR* name, void** block, DWORD* size);
  // The same into a caller's buffer, which must hold the entry's size.
  bool LoadTo(const WCHAR* name, void* buffer, DWORD* size);
  // Frees a block of Load or SYS_FileLoad and clears the pointer; null is accepted.
  static void FreeData(void** block);
  // The allocation of those blocks (malloc) and their release (free): tests put in a pair that gives
  // an address it was given back again; nullptr puts the default back.
  typedef void* (*AllocFunc)(size_t size);
  typedef void (*FreeFunc)(void* p);
  static void SetAlloc(AllocFunc alloc, FreeFunc release);
  // A new block for Load or SYS_FileLoad: the allocation SetAlloc chose.
  static void* Alloc(size_t size);

  const WCHAR* Path() const { return m_path; }
  int EntryCount() const { return m_entries.Count(); }
  const multifile_entry_s& Entry(int i) const { return m_entries[i]; }

 private:
  bool ReadEntry(int index, void* buffer, DWORD* size);

  // Whether the entry's data lies inside the archive as it was when opened.
  bool EntryFits(int index) const;

  WCHAR m_path[MAX_PATH] = {};
  BYTE m_header[MULTIFILE_HEADER_SIZE] = {};
  TCArray<multifile_entry_s> m_entries;
  uint64_t m_fileSize = 0;
};

// ---- the search list ----------------------------------------------------------------------

constexpr DWORD SEARCH_ITEM_DIR = 1;
constexpr DWORD SEARCH_ITEM_ARCHIVE = 2;

struct search_item_s {
  DWORD kind;
  WCHAR path[MAX_PATH];
  CMultiFile* archive;  // archive items only; null once closed
};

class SYS_CFileSearch {
 public:
  SYS_CFileSearch() = default;
  ~SYS_CFileSearch();
  SYS_CFileSearch(const SYS_CFileSearch&) = delete;
  SYS_CFileSearch& operator=(const SYS_CFileSearch&) = delete;

  // Appends a directory item. An absolute path ("\x", "/x", "C:\x") is stored unchanged, any
  // other after the current directory record and "\". False for no path or one that does not fit.
  bool AddPath(const WCHAR* path);
  // Opens an archive and appends it as an item (path stored as AddPath stores it); false with
  // "Error opening mulitfile %s\n" when it cannot be opened.
  bool AddMultiFile(const WCHAR* path);
  // Removes the first item with that path (absolute: doubled backslashes collapsed, compared
  // without case; relative: compared as stored), freeing its archive; the last item moves into the
  // gap. False with "can't remove path %s\n" when none matches.
  bool RemovePath(const WCHAR* path);
  // Removes the first item holding that archive (which is not freed); false when none does.
  bool RemoveByArchive(const CMultiFile* archive);
  // Frees every item's archive (items stay, inert; a path of "..." keeps its archive) and empties
  // the found-name list. True.
  bool CloseArchives();

  // Looks a name up: as passed, then its file part in the current directory record, in each item
  // in insertion order, and in the main directory.
  //   0: not found (*out null);
  //   1: on disk, *out = full path (a static buffer, valid until the next call), *size its size;
  //   2: in an archive, *out = the CMultiFile, *size the entry's data size.
  int Resolve(const WCHAR* name, void** out, DWORD* size = nullptr);
  // Typed form: path set for 1, archive for 2 (the other one null).
  int Resolve(const WCHAR* name, const WCHAR** path, CMultiFile** archive, DWORD* size);

  // Collects the distinct names containing every given filter (null or empty: none) from the
  // current directory record, every item and the main directory, sorted without regard to case.
  int FindFiles(const WCHAR* filter1, const WCHAR* filter2);
  // Name i of the last FindFiles; null when i is outside the list.
  const WCHAR* GetFound(int i) const;

  int ItemCount() const { return m_items.Count(); }
  const search_item_s& Item(int i) const { return m_items[i]; }

 private:
  bool AddFound(const WCHAR* name);
  bool MatchFound(const WCHAR* name, const WCHAR* f1, const WCHAR* f2);
  int ScanDir(const WCHAR* dir, const WCHAR* f1, const WCHAR* f2);
  bool StorePath(const WCHAR* path, WCHAR* out) const;

  TCArray<search_item_s> m_items;
  TCArray<TCStringW> m_found;
  std::unordered_set<std::u16string> m_foundFolded;  // the found names as they compare, while FindFiles runs
};

// The process-wide search list: built on first use, never destroyed.
SYS_CFileSearch& FileSearch();
