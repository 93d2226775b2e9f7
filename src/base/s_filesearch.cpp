// ".mf" archives and the file search list.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/dbg_console.h"
#include "base/s_file.h"
#include "platform/text.h"
#include "platform/win32/fs.h"

namespace {

// kSource and the three kLine constants below are passed to S_ConsoleLocation as the reported
// location of each archive error raised by Open.
constexpr const char* kSource = ".\\s_file";
constexpr int kLineArchiveMagic = 76;
constexpr int kLineArchiveTable = 99;
constexpr int kLineArchiveRead = 108;

// Builds a little-endian 32-bit value whatever the host byte order: bytes 01 02 03 04 give
// 0x04030201.
DWORD ReadU32(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }

// The part after the last '\' ('/' is no separator here).
const WCHAR* FilePart(const WCHAR* name) {
  // Starting at the whole name means a name without a backslash comes back unchanged;
  // "data\sub\a.txt" gives "a.txt", and a trailing backslash gives an empty part.
  const WCHAR* b = name;
  for (const WCHAR* p = name; *p; ++p)
    if (*p == u'\\') b = p + 1;
  return b;
}

// An absent or empty filter matches everything, which is how FindFiles treats a null filter;
// otherwise this is a case-sensitive substring search.
bool Contains(const WCHAR* text, const WCHAR* sub) {
  if (!sub || !sub[0]) return true;
  return std::u16string_view(text).find(sub) != std::u16string_view::npos;
}

// dir + "\" + name into a MAX_PATH buffer; false when it does not fit.
bool Compose(WCHAR* out, const WCHAR* dir, const WCHAR* name) {
  // The joined path is built in a growing string first, so an overlong result is refused before
  // the fixed buffer is touched; the size check leaves room for the terminator.
  std::u16string s = std::u16string(dir) + u"\\" + name;
  if (s.size() >= MAX_PATH) return false;
  std::memcpy(out, s.c_str(), (s.size() + 1) * sizeof(WCHAR));
  return true;
}

// Shared result buffer of Resolve: the path it hands out points here, so every later Resolve
// overwrites the earlier answer.
WCHAR g_resolved[MAX_PATH];

}  // namespace

DWORD SYS_BufferXor(void* buffer, DWORD count, const BYTE* key, DWORD keyLength, DWORD keyIndex) {
  // With no buffer, no key or a zero key length nothing changes and the given index comes back;
  // the zero test also keeps the modulo below from dividing by zero.
  if (!buffer || !key || keyLength == 0) return keyIndex;
  BYTE* p = static_cast<BYTE*>(buffer);
  // An out-of-range start is reduced, e.g. keyIndex 20 with a 16-byte key starts at key[4]; the
  // returned index lets a caller continue one key stream over several buffers.
  keyIndex %= keyLength;
  for (DWORD i = 0; i < count; ++i) {
    p[i] ^= key[keyIndex];
    if (++keyIndex == keyLength) keyIndex = 0;
  }
  return keyIndex;
}

void SYS_PathCollapseSlashes(WCHAR* path) {
  if (!path) return;
  WCHAR* out = path;
  for (const WCHAR* in = path; *in; ++in) {
    // A backslash is dropped only when the last written character is one, so a run of any length
    // shrinks to one; the write pointer never passes the read pointer, so rewriting in place
    // works.
    if (*in == u'\\' && out > path && out[-1] == u'\\') continue;
    *out++ = *in;
  }
  *out = 0;
}

// ---- archives ----------------------------------------------------------------------------

bool CMultiFile::Open(const WCHAR* path) {
  // Entries and path are cleared first, so a failed Open leaves no table from an earlier archive.
  m_entries.Reserve(0);
  m_path[0] = 0;
  BYTE header[MULTIFILE_HEADER_SIZE];
  DWORD got = 0;
  // A file shorter than the 12-byte header gives got below 12 and is refused like an unreadable
  // one.
  if (!path || SYS_FileLoadRaw(path, header, sizeof header, 0, &got) != 0 || got != sizeof header) {
    S_ConsolePrintfE(u"CMultiFile::Open(%s) \n", path ? path : u"");
    return false;
  }
  if (ReadU32(header) != MULTIFILE_MAGIC) {
    S_ConsoleLocation(kLineArchiveMagic, "CMultiFile::Open", kSource);
    S_ConsolePrintfE("WRONG file header\n");
    return false;
  }
  // The data is read on demand, so the archive is held by its absolute path: the engine's
  // current directory may change after the mount.
  WCHAR full[MAX_PATH];
  // GetFullPathNameW returns 0 on failure and the needed size when the buffer is too small; in
  // both cases the path as given is kept, cut to MAX_PATH-1 characters.
  DWORD n = GetFullPathNameW(path, MAX_PATH, full, nullptr);
  const WCHAR* keep = (n > 0 && n < MAX_PATH) ? full : path;
  size_t len = plat::WLen(keep);
  if (len >= MAX_PATH) len = MAX_PATH - 1;
  std::memcpy(m_path, keep, len * sizeof(WCHAR));
  m_path[len] = 0;
  std::memcpy(m_header, header, sizeof header);
  // The entry count is the little-endian DWORD at header bytes 8 to 11.
  const DWORD count = ReadU32(header + 8);
  // The entry table is read in one piece; a count the file cannot hold is refused before anything
  // is allocated for it.
  const uint64_t fileSize = SYS_FileGetSize(m_path);
  m_fileSize = fileSize;
  // The product is 64-bit so a huge count cannot wrap: count 3 needs 264 table bytes, so a
  // 275-byte file (12 + 263) is refused and a 276-byte one accepted.
  const uint64_t tableBytes = uint64_t(MULTIFILE_ENTRY_SIZE) * count;
  std::vector<BYTE> table;
  // The fileSize test comes first so the subtraction after it never underflows; a size of 0 from a
  // failed SYS_FileGetSize is refused here.
  if (fileSize < MULTIFILE_HEADER_SIZE || tableBytes > fileSize - MULTIFILE_HEADER_SIZE ||
      !m_entries.Reserve(count)) {
    S_ConsoleLocation(kLineArchiveTable, "CMultiFile::Open", kSource);
    S_ConsolePrintfE("WRONG single file coordinates\n");
    m_entries.Reserve(0);
    return false;
  }
  table.resize(size_t(tableBytes));
  got = 0;
  // An empty archive skips the read; otherwise the whole table, which begins right after the
  // header, must arrive in full.
  if (count > 0 && (SYS_FileReadAt(m_path, table.data(), DWORD(tableBytes), MULTIFILE_HEADER_SIZE, &got) != 0 ||
                    got != tableBytes)) {
    S_ConsoleLocation(kLineArchiveRead, "CMultiFile::Open", kSource);
    S_ConsolePrintfE("WRONG single file coordinates\n");
    m_entries.Reserve(0);
    return false;
  }
  for (DWORD i = 0; i < count; ++i) {
    // Each 88-byte record holds a 16-byte key, a 64-byte name scrambled with that key, then offset
    // at byte 80 and size at byte 84, both little-endian and not scrambled.
    BYTE* raw = table.data() + size_t(MULTIFILE_ENTRY_SIZE) * i;
    multifile_entry_s e;
    std::memcpy(e.key, raw, 16);
    // Only the name bytes are unscrambled, in the local table copy, with the key index restarting
    // at 0 for every entry.
    SYS_BufferXor(raw + 16, 64, e.key, 16, 0);
    // The 64 bytes become 32 little-endian UTF-16 units; element 32 is set to zero so a name
    // filling all 32 is still terminated.
    for (int k = 0; k < MULTIFILE_NAME_CHARS; ++k) e.name[k] = WCHAR(raw[16 + 2 * k] | raw[17 + 2 * k] << 8);
    e.name[MULTIFILE_NAME_CHARS] = 0;
    e.offset = ReadU32(raw + 80);
    e.size = ReadU32(raw + 84);
    // A failed append discards every entry read so far, so Open yields a whole table or none.
    if (!m_entries.Add(e)) {
      m_entries.Reserve(0);
      return false;
    }
  }
  return true;
}

// Only the file part is compared, so "textures\Rock.png" finds an entry stored as "rock.png"; with
// repeated names the first entry wins.
int CMultiFile::Find(const WCHAR* name, DWORD* size) const {
  if (!name) return -1;
  const WCHAR* b = FilePart(name);
  for (int i = 0; i < m_entries.Count(); ++i) {
    if (plat::WFoldCompare(m_entries[i].name, b) == 0) {
      if (size) *size = m_entries[i].size;
      return i;
    }
  }
  return -1;
}

bool CMultiFile::ReadEntry(int index, void* buffer, DWORD* size) {
  // The index is not checked here; Load and LoadTo pass only one that Find returned.
  const multifile_entry_s& e = m_entries[index];
  DWORD got = 0;
  // An entry that reaches past the end of the archive is damaged: a short read is a failure.
  if (SYS_FileReadAt(m_path, buffer, e.size, e.offset, &got) != 0 || got != e.size) return false;
  // The data is unscrambled with the entry's own key from index 0, the same key its name used;
  // size is written only on success.
  SYS_BufferXor(buffer, e.size, e.key, 16, 0);
  if (size) *size = e.size;
  return true;
}

bool CMultiFile::EntryFits(int index) const {
  const multifile_entry_s& e = m_entries[index];
  // Summed in 64 bits so offset 0xFFFFFFF0 plus size 0x20 cannot wrap to a small value that seems
  // to fit. m_fileSize dates from Open; a file shrunk since then is caught by the short-read test
  // in ReadEntry.
  return uint64_t(e.offset) + e.size <= m_fileSize;
}

bool CMultiFile::Load(const WCHAR* name, void** block, DWORD* size) {
  if (!block) return false;
  *block = nullptr;
  int i = Find(name);
  // A damaged entry that claims more than the archive holds gets no block of its claimed size.
  if (i < 0 || !EntryFits(i)) return false;
  // An empty entry still gets a block, so success always comes with one.
  void* p = Alloc(m_entries[i].size ? m_entries[i].size : 1);
  // An allocation failure returns false with *block still null.
  if (!p) return false;
  // The block goes back through FreeData so it is released by the function SetAlloc chose.
  if (!ReadEntry(i, p, size)) {
    FreeData(&p);
    return false;
  }
  *block = p;
  return true;
}

bool CMultiFile::LoadTo(const WCHAR* name, void* buffer, DWORD* size) {
  // No size check is possible on a caller's buffer, so it must already hold the size Find reports.
  if (!buffer) return false;
  int i = Find(name);
  if (i < 0 || !EntryFits(i)) return false;
  return ReadEntry(i, buffer, size);
}

namespace {
// A block must be released by the free function of the pair that allocated it, so changing the
// pair while blocks are out would release them with the wrong one.
CMultiFile::AllocFunc g_alloc = std::malloc;
CMultiFile::FreeFunc g_release = std::free;
}  // namespace

void* CMultiFile::Alloc(size_t size) { return g_alloc(size); }

void CMultiFile::SetAlloc(AllocFunc alloc, FreeFunc release) {
  // A null for either function restores only that one's default, so SetAlloc(nullptr, nullptr)
  // returns to malloc and free.
  g_alloc = alloc ? alloc : std::malloc;
  g_release = release ? release : std::free;
}

void CMultiFile::FreeData(void** block) {
  // A null handle or an already cleared block is ignored, so calling FreeData twice on one pointer
  // does nothing the second time.
  if (!block || !*block) return;
  g_release(*block);
  *block = nullptr;
}

// ---- the search list -----------------------------------------------------------------------

SYS_CFileSearch& FileSearch() {
  // Allocated once and never deleted, so the destructor does not run at process exit; the static
  // initialisation is thread-safe in C++11 and later.
  static SYS_CFileSearch* search = new SYS_CFileSearch;
  return *search;
}

SYS_CFileSearch::~SYS_CFileSearch() {
  // CloseArchives skips a "..." item, so its archive is not deleted here either.
  CloseArchives();
  m_items.Reserve(0);
  m_found.Reserve(0);
}

bool SYS_CFileSearch::StorePath(const WCHAR* path, WCHAR* out) const {
  if (!path) return false;
  // Absolute paths are kept verbatim; others are fixed against the current-directory record at the
  // time of the call, so a later change of that record does not move the item.
  std::u16string s = plat::IsAbsoluteWinPath(path) ? std::u16string(path)
                                                  : std::u16string(SYS_GetCurrentDir()) + u"\\" + path;
  if (s.size() >= MAX_PATH) return false;
  std::memcpy(out, s.c_str(), (s.size() + 1) * sizeof(WCHAR));
  return true;
}

bool SYS_CFileSearch::AddPath(const WCHAR* path) {
  search_item_s item{};
  item.kind = SEARCH_ITEM_DIR;
  if (!StorePath(path, item.path)) return false;
  return m_items.Add(item, 8);
}

bool SYS_CFileSearch::AddMultiFile(const WCHAR* path) {
  search_item_s item{};
  item.kind = SEARCH_ITEM_ARCHIVE;
  // Open receives the path as given and keeps its own absolute copy; on either failure the new
  // archive is deleted and never reaches the list.
  CMultiFile* archive = new CMultiFile;
  if (!StorePath(path, item.path) || !archive->Open(path)) {
    S_ConsolePrintfE(u"Error opening mulitfile %s\n", path ? path : u"");
    delete archive;
    return false;
  }
  item.archive = archive;
  // The item is not in the list yet, so nothing else owns the archive and it is deleted here.
  if (!m_items.Add(item, 8)) {
    delete archive;
    return false;
  }
  return true;
}

bool SYS_CFileSearch::RemovePath(const WCHAR* path) {
  if (!path) path = u"";
  std::u16string p(path);
  // Collapsing leaves characters past the new terminator in the string, so resize trims it to the
  // shortened length.
  SYS_PathCollapseSlashes(p.data());
  p.resize(plat::WLen(p.c_str()));
  const bool absolute = plat::IsAbsoluteWinPath(p.c_str());
  for (int i = 0; i < m_items.Count(); ++i) {
    search_item_s& item = m_items[i];
    bool same;
    if (absolute) {
      // Collapsing rewrites the stored paths themselves, so every item examined during an absolute
      // removal keeps its collapsed form afterwards.
      SYS_PathCollapseSlashes(item.path);
      same = plat::WFoldCompare(item.path, p.c_str()) == 0;
    } else {
      same = std::u16string_view(item.path) == p;
    }
    if (!same) continue;
    // Deleting null does nothing, so directory items need no kind test; the swap with the last
    // item changes the order, and with it Resolve's search order.
    delete item.archive;
    m_items.RemoveAtSwapLast(i);
    return true;
  }
  S_ConsolePrintfE(u"can't remove path %s\n", path);
  return false;
}

bool SYS_CFileSearch::RemoveByArchive(const CMultiFile* archive) {
  if (!archive) return false;
  for (int i = 0; i < m_items.Count(); ++i) {
    // Only pointers are compared; the caller keeps ownership of the archive, and removal reorders
    // the list as RemovePath does.
    if (m_items[i].archive == archive) {
      m_items.RemoveAtSwapLast(i);
      return true;
    }
  }
  return false;
}

bool SYS_CFileSearch::CloseArchives() {
  for (int i = 0; i < m_items.Count(); ++i) {
    search_item_s& item = m_items[i];
    // Closed items stay with a null archive, which Resolve and FindFiles pass over; an item stored
    // as "..." (ignoring case) keeps its archive.
    if (item.kind != SEARCH_ITEM_ARCHIVE || plat::WFoldCompare(item.path, u"...") == 0) continue;
    delete item.archive;
    item.archive = nullptr;
  }
  // With the found names gone, GetFound returns null until FindFiles runs again.
  m_found.Reserve(0);
  return true;
}

int SYS_CFileSearch::Resolve(const WCHAR* name, void** out, DWORD* size) {
  if (out) *out = nullptr;
  if (!name || !name[0]) return 0;
  // The name is tried first as given, relative to the process's current directory; a name too long
  // to copy falls through to the search below.
  if (SYS_FileIsPresent(name) && plat::WLen(name) < MAX_PATH) {
    std::memcpy(g_resolved, name, (plat::WLen(name) + 1) * sizeof(WCHAR));
    if (out) *out = g_resolved;
    if (size) *size = SYS_FileGetSize(g_resolved);
    return 1;
  }
  // Every later lookup uses only the file part, so "maps\x.bin" is sought as "x.bin" everywhere.
  const WCHAR* b = FilePart(name);
  auto onDisk = [&](const WCHAR* dir) {
    // Compose writes into g_resolved even when the file is absent, so the buffer holds the last
    // candidate tried until success or the final clear.
    if (!Compose(g_resolved, dir, b) || !SYS_FileIsPresent(g_resolved)) return false;
    if (out) *out = g_resolved;
    if (size) *size = SYS_FileGetSize(g_resolved);
    return true;
  };
  // Current-directory record, then the items in list order (an archive match wins over a later
  // folder), then the main directory.
  if (onDisk(SYS_GetCurrentDir())) return 1;
  for (int i = 0; i < m_items.Count(); ++i) {
    const search_item_s& item = m_items[i];
    if (item.kind == SEARCH_ITEM_ARCHIVE && item.archive) {
      DWORD entrySize = 0;
      if (item.archive->Find(b, &entrySize) >= 0) {
        if (out) *out = item.archive;
        if (size) *size = entrySize;
        return 2;
      }
    } else if (item.kind == SEARCH_ITEM_DIR) {
      if (onDisk(item.path)) return 1;
    }
  }
  if (onDisk(SYS_GetMainDir())) return 1;
  // A failed lookup leaves no stale candidate in the shared buffer.
  g_resolved[0] = 0;
  return 0;
}

int SYS_CFileSearch::Resolve(const WCHAR* name, const WCHAR** path, CMultiFile** archive, DWORD* size) {
  void* out = nullptr;
  int r = Resolve(name, &out, size);
  // Exactly one of path and archive is set for results 1 and 2; both are null for 0.
  if (path) *path = r == 1 ? static_cast<const WCHAR*>(out) : nullptr;
  if (archive) *archive = r == 2 ? static_cast<CMultiFile*>(out) : nullptr;
  return r;
}

bool SYS_CFileSearch::AddFound(const WCHAR* name) {
  // A name is there already when its folded form is: an archive of many names is not walked anew
  // for each of them.
  std::u16string folded = plat::WFolded(name);
  // The first spelling seen is kept and later case variants are dropped, so the scan order decides
  // which casing is listed.
  if (m_foundFolded.count(folded)) return false;
  // When storing fails the folded form is not recorded, so the same name can be tried again later.
  if (!m_found.Add(TCStringW(name))) return false;
  m_foundFolded.insert(std::move(folded));
  return true;
}

bool SYS_CFileSearch::MatchFound(const WCHAR* name, const WCHAR* f1, const WCHAR* f2) {
  if (!name || !name[0] || !Contains(name, f1) || !Contains(name, f2)) return false;
  return AddFound(name);
}

int SYS_CFileSearch::ScanDir(const WCHAR* dir, const WCHAR* f1, const WCHAR* f2) {
  if (!dir || !dir[0]) return 0;
  WCHAR saved[MAX_PATH];
  DWORD n = GetCurrentDirectoryW(MAX_PATH, saved);
  // A current path that does not fit MAX_PATH ends the scan, since it could not be restored
  // afterwards.
  if (n == 0 || n >= MAX_PATH) return 0;
  // A folder that cannot be entered adds nothing (listing where the engine stands would be wrong).
  if (!SetCurrentDirectoryW(dir)) return 0;
  file_list_s list = {0, nullptr};
  SYS_CFileList lister;
  // Listing kind ALL without recursion: folder names in that directory become found names too.
  lister.ProcessCurrent(&list, SYS_FILELIST_ALL, 0);
  // The process directory is restored before matching; whether restoring succeeded is not checked.
  SetCurrentDirectoryW(saved);
  int added = 0;
  for (int i = 0; i < list.count; ++i)
    if (MatchFound(SYS_CFileList::GetName(&list, i), f1, f2)) ++added;
  SYS_CFileList::FreeList(&list);
  return added;
}

int SYS_CFileSearch::FindFiles(const WCHAR* filter1, const WCHAR* filter2) {
  m_found.Reserve(0);
  m_foundFolded.clear();
  // Scanning follows Resolve's order: current-directory record, items, then main directory.
  ScanDir(SYS_GetCurrentDir(), filter1, filter2);
  for (int i = 0; i < m_items.Count(); ++i) {
    const search_item_s& item = m_items[i];
    if (item.kind == SEARCH_ITEM_ARCHIVE && item.archive) {
      for (int k = 0; k < item.archive->EntryCount(); ++k) MatchFound(item.archive->Entry(k).name, filter1, filter2);
    } else if (item.kind == SEARCH_ITEM_DIR) {
      ScanDir(item.path, filter1, filter2);
    }
  }
  ScanDir(SYS_GetMainDir(), filter1, filter2);
  // The set only serves duplicate checks during the scan; the list is then sorted by folded
  // comparison.
  m_foundFolded.clear();
  m_found.SortBy(m_found.Count(),
                 [](const TCStringW& a, const TCStringW& b) { return plat::WFoldCompare(a.c_str(), b.c_str()); });
  return m_found.Count();
}

const WCHAR* SYS_CFileSearch::GetFound(int i) const {
  // The pointer stays valid until FindFiles or CloseArchives empties the list.
  if (i < 0 || i >= m_found.Count()) return nullptr;
  return m_found[i].c_str();
}
