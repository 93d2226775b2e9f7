// Brings the process back to the state a fresh test program starts in, as far as tests change it:
// scripts, input, sound, game objects, the render pipeline's tables, resources, curves, dialogs,
// the framework and its window, the window and system stand-ins, the settings records, the
// journal, the clock, the device configuration and the current directory. Every test program runs
// it after each test, so that a test run in one process with the others sees what it would see
// alone.
#pragma once

namespace testsupport {

void ResetProcessState();

}  // namespace testsupport
