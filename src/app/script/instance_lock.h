// One running instance per game: a per-user lock named after the main window's title.
//
// Windows finds a running game by its window title. Processes here cannot see each other's
// windows, so the title also names a lock file in the per-user data folder
// ("<per-user data folder>/engine-instance/<title>-<hash>.lock", held with flock): the first
// engine that takes it holds it until it ends (the kernel releases it with the process, also after
// a crash), and a second engine with the same title finds it held. Titles compare as window titles
// do: without regard to the case of A-Z.
#pragma once
#include <string>

#include "platform/win32/win_types.h"

enum class InstanceLock {
  Taken,          // this process holds the lock now (or held it already)
  HeldElsewhere,  // another process holds it: that game is running
  Unavailable,    // no lock could be made (no per-user folder, a file-system error)
};

// Takes the lock of a title and keeps it for the life of the process.
InstanceLock APP_TakeInstanceLock(const std::u16string& title);
// The lock file of a title (empty when there is no per-user data folder).
std::string APP_InstanceLockPath(const std::u16string& title);
// Lets go of every lock this process holds (tests).
void APP_ReleaseInstanceLocks();
