/*
 * Prepares the shared fuzz-target environment, with each piece built once per process through
 * function-local statics. Enter makes a temporary directory and names it in three environment
 * variables. It then makes that directory current, runs the main-directory set-up and sends
 * console output to a log at /dev/null. WriteInput calls Enter itself, so it can run first. Device
 * builds a 64 by 64 windowed hardware device once and keeps it.
 */
#include "fuzz_env.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#include "base/dbg_console.h"
#include "base/s_file.h"
#include "support/d3d_params.h"

namespace fuzzenv {

IDirect3DDevice9* Device() {
  static IDirect3DDevice9* device = [] {
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = testsupport::WindowedParams(64, 64);
    IDirect3DDevice9* d = nullptr;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, pp.hDeviceWindow, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &d);
    d3d->Release();
    return d;
  }();
  return device;
}

const std::string& Enter() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/engine_fuzz_XXXXXX";
    const char* made = mkdtemp(tmpl);
    // When mkdtemp fails, the process falls back to the shared /tmp as its folder.
    std::string d = made ? made : "/tmp";
    setenv("XDG_DATA_HOME", d.c_str(), 1);
    setenv("ENGINE_COMMON_DATA", d.c_str(), 1);
    setenv("ENGINE_REGISTRY_DIR", (d + "/registry").c_str(), 1);
    if (chdir(d.c_str()) != 0) std::perror("chdir");
    SYS_DirInitMain();
    // Error lines would go to standard error before a console exists: a log keeps the runs quiet.
    S_ConsoleInit(S_CONSOLE_INIT_LOG, nullptr, "fuzz", "/dev/null", 0, 0, 0, 0);
    S_ConsoleSetMirror(false);
    return d;
  }();
  return dir;
}

void WriteInput(const char* name, const uint8_t* data, size_t size) {
  const std::string path = Enter() + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  // A size of 0 still leaves an empty file, since "wb" truncates it.
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace fuzzenv
