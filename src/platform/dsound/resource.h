// The executable's resources, as far as the sound code looks for them: named blocks of bytes of a
// type ("WAVE", "WAV"). The engine binary carries none; tests register what they need.
#pragma once
#include <string>
#include <vector>

#include "platform/win32/win_types.h"

struct HRSRC__;
typedef HRSRC__* HRSRC;
typedef void* HGLOBAL;

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);

namespace plat::res {
// Adds (or replaces) a resource of the executable.
void Register(const std::u16string& name, const std::u16string& type, const std::vector<uint8_t>& bytes);
void Clear();
}  // namespace plat::res
