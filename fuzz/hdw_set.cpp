// The settings file "hdw3.set": load it from any bytes, check its guards, and make the record's
// file image again.
#include <cstddef>
#include <cstdint>

#include "gfx/g_hdwset.h"
#include "support/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Until a script names the all-users folder, the settings file lives in the main directory.
  fuzzenv::WriteInput("hdw3.set", data, size);
  G_HdwSetLoad();
  BYTE image[HDW_SET_FILE_SIZE];
  G_HdwSetToBytes(g_hdw_set, image);
  return 0;
}
