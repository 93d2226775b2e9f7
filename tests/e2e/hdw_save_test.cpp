// The settings file written at shutdown.
#include <gtest/gtest.h>

#include <string>

#include "support/engine_run.h"

namespace {

using e2e::EngineDir;

// Even an empty main() leaves hdw3.set in the main directory at shutdown, and the file has exactly
// 164 bytes.
TEST(HdwShutdownSave, SettingsFileLandsInTheMainDirectoryBeforeTheUserFolderIsNamed) {
  EngineDir d;
  d.Write("_main.lua", "function main() end\n");
  auto r = d.Run();
  EXPECT_EQ(r.exitCode, 0);
  ASSERT_TRUE(d.Exists("hdw3.set"));
  EXPECT_EQ(d.Read("hdw3.set").size(), 164u);
}

}  // namespace
