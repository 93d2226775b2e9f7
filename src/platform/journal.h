// The journal: one ordered list of platform calls and engine events ("d3d:Reset",
// "cb:OnLostDevice", "app:ShutdownApp") that tests switch on to assert orders.
// Off by default. ENGINE_JOURNAL=<file> switches it on and appends every entry to that file
// as it happens, so a child process that ends early still leaves its journal behind.
#pragma once
#include <string>
#include <vector>

namespace plat {

void JournalEnable(bool on);
bool JournalEnabled();
void JournalClear();
std::vector<std::string> JournalEntries();
// Records one entry (printf-style) when the journal is on.
void Journal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void JournalConfigureFromEnvironment();

}  // namespace plat
