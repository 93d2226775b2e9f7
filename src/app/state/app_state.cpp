/*
 * Holds the application's process-wide state and identity, keeps the hooks the shell registers for
 * the rooms below (an unregistered hook does nothing or gives 0), and splits the command line into
 * tokens.
 */
#include "app/state/app_state.h"

#include <cstring>
#include <string_view>

#include "platform/text.h"

// Constant-initialized: the state is whole before any start-up code of any room reads it.
constinit app_state_s g_app = AppStartState();
app_identity_s g_app_identity = {};

const WCHAR* APP_GetAppSubKey() { return g_app_identity.subkey; }
const GUID& APP_GetAppGUID() { return g_app_identity.guid; }

namespace {
AppRoomHooks g_room_hooks;  // constant-initialized: registered from any start-up code
}  // namespace

void AppRoomsRegister(const AppRoomHooks& hooks) { g_room_hooks = hooks; }
const AppRoomHooks& AppRooms() { return g_room_hooks; }

void AppRoomsInputTurn() {
  if (g_room_hooks.input_turn) g_room_hooks.input_turn();
}

int AppRoomsFrameStep(int flags) { return g_room_hooks.frame_step ? g_room_hooks.frame_step(flags) : 0; }

std::vector<std::string> APP_CommandTokens(const char* line, size_t limit) {
  if (!line) return {};
  size_t n = std::strlen(line);
  const bool cut = n > limit;
  if (cut) n = limit;
  std::vector<std::string> tokens = plat::SplitTokens(std::string_view(line, n), APP_CMDLINE_DELIMITERS);
  auto delimiter = [](char c) { return c != 0 && std::strchr(APP_CMDLINE_DELIMITERS, c) != nullptr; };
  // A cut inside a token leaves neither the last kept byte nor the first dropped one a delimiter:
  // "_START_ abc" with limit 10 splits "_START_ ab", then drops "ab".
  if (cut && n > 0 && !tokens.empty() && !delimiter(line[n - 1]) && !delimiter(line[n])) tokens.pop_back();
  return tokens;
}
