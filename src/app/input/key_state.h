// The keyboard's state, kept once for every reader: the keys the window reports held (what the
// framework's DXUTIsKeyDown answers), the key table and the keys that went down (the players'
// update), and the key queue of the turn (the scripts' IsKeyDownNow). The window procedure reports
// each key message to KeyStateSetHeld before the keyboard callback, whose KeyStateOnKey fills the
// table and the queue. The held keys stay apart from the table because the table is emptied when
// the input devices go (a device loss, a restart of input) while the window's keys stay as held.
#pragma once
#include "platform/win32/win_types.h"

// Key table: one entry per virtual-key code, KEY_TABLE_DOWN while the key is down, 0 after it
// was released. A code outside the table reads 0 and is not written.
constexpr int KEY_TABLE_SIZE = 256;
constexpr DWORD KEY_TABLE_DOWN = 0xBAC1;
DWORD KeyTableEntry(int vk);
// Writes one entry alone, as a device's own state would (no queue, no key that went down).
void KeyTableSetEntry(int vk, DWORD value);
// The keys that went down since the players were last updated: a key pressed and released between
// two updates still counts as down for the update that follows (the players' update clears them).
bool KeyWentDown(int vk);
bool KeyAnyWentDown();
void KeyWentDownClear();
// Key queue: the keys pressed during the current turn (count 0 to 31; a full queue keeps
// overwriting its last entry). Emptied at the start of each input turn. An entry outside the
// queue reads 0.
constexpr int KEY_QUEUE_SIZE = 32;
int KeyQueueCount();
DWORD KeyQueueEntry(int i);
// The key table and the keys that went down.
void KeyTableClear();
void KeyQueueClear();

// A key message as the keyboard callback hands it on: a press is queued and, for a code below
// KEY_TABLE_SIZE, marks the table and the keys that went down; a release clears its table entry.
void KeyStateOnKey(UINT key, bool down);

// The keys the window reports held, registered with the framework at start-up (its key query).
void KeyStateSetHeld(BYTE vk, bool down);
bool KeyStateIsHeld(BYTE vk);
// No key held (the framework's own state starting over).
void KeyStateClearHeld();
