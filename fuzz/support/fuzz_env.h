// Shared set-up of the fuzz targets: a private temporary main directory (also the per-user and
// all-users data folders) made once per process, a way to put the input there as a file, and a device.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/d3d9/d3d9.h"

namespace fuzzenv {

// A 64 x 64 windowed device on the headless stand-in, made once and kept for the process.
IDirect3DDevice9* Device();

// Makes the temporary folder the main and current directory (once); its host path.
const std::string& Enter();
// Writes the input to a file of that name in the folder (replacing it).
void WriteInput(const char* name, const uint8_t* data, size_t size);

}  // namespace fuzzenv
