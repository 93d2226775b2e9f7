// ".mf" archives: mount through the search list, find every entry by name and load it.
#include <cstdint>
#include <cstddef>
#include <string>

#include "base/s_file.h"
#include "support/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzenv::WriteInput("fuzz.mf", data, size);
  CMultiFile mf;
  if (mf.Open(u"fuzz.mf")) {
    const int n = mf.EntryCount() < 64 ? mf.EntryCount() : 64;
    for (int i = 0; i < n; ++i) {
      const multifile_entry_s& e = mf.Entry(i);
      DWORD found = 0;
      mf.Find(e.name, &found);
      void* block = nullptr;
      DWORD got = 0;
      if (e.size <= (1u << 20) && mf.Load(e.name, &block, &got)) CMultiFile::FreeData(&block);
    }
  }
  SYS_CFileSearch& search = FileSearch();
  if (search.AddMultiFile(u"fuzz.mf")) {
    void* where = nullptr;
    DWORD entrySize = 0;
    search.Resolve(u"main.lua", &where, &entrySize);
    // The item was stored under its absolute path, which is the one that removes it; the list
    // stays as it was for the next input (a list that grew would slow every later input down).
    const std::u16string stored = std::u16string(SYS_GetCurrentDir()) + u"\\fuzz.mf";
    if (!search.RemovePath(stored.c_str())) __builtin_trap();
  }
  return 0;
}
