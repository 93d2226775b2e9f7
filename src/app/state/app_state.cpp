#include "app/state/app_state.h"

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
