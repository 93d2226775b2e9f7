// The registry store file ("hkcu.reg"): read from any bytes, a key opened along every key line's
// path, a value read and written (the whole store written again and read back), a volatile key made
// under what was read.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/fuzz_env.h"
#include "platform/text.h"
#include "platform/win32/registry.h"

namespace {

void Quiet(const char*) {}

// The text of the first key line's path, up to its end or a blank.
std::u16string FirstKeyPath(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t at = text.find("\nkey :");
  if (at == std::string::npos) return u"Software";
  size_t end = text.find_first_of(" \n", at + 6);
  if (end == std::string::npos) end = text.size();
  return plat::Utf8ToUtf16(text.substr(at + 6, end - at - 6));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    const std::string dir = fuzzenv::Enter() + "/registry";
    mkdir(dir.c_str(), 0777);
    setenv("ENGINE_REGISTRY_DIR", dir.c_str(), 1);
    plat::RegistrySetLogHook(Quiet);
    return true;
  }();
  (void)once;
  fuzzenv::WriteInput("registry/hkcu.reg", data, size);
  plat::RegistryReload();
  HKEY key = nullptr;
  const std::u16string path = FirstKeyPath(data, size);
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                      nullptr, &key, nullptr) == ERROR_SUCCESS) {
    BYTE buffer[64];
    DWORD type = 0, bytes = sizeof buffer;
    RegQueryValueExW(key, u"A", nullptr, &type, buffer, &bytes);
    const DWORD v = 7;
    RegSetValueExW(key, u"Fuzz", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    HKEY vol = nullptr;
    if (RegCreateKeyExW(key, u"Volatile", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &vol,
                        nullptr) == ERROR_SUCCESS) {
      RegSetValueExW(vol, u"V", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
      RegCloseKey(vol);
    }
    RegSetValueExW(key, u"Again", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    RegCloseKey(key);
  }
  plat::RegistryReload();
  HKEY again = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &again) == ERROR_SUCCESS) RegCloseKey(again);
  return 0;
}
