// The loading screen: while scripts load resources the engine does not return to the script's loop,
// so loaders tick the loading screen, which renders a whole frame at most every 0.05 s of framework
// time after letting the script update its display (global ucLoadingScreenInfo). Starting it (and
// every load) lets the script reset its display (ucLoadingScreenInfoClear) and draws a frame; until
// the first drawn frame has been presented it first wipes the back buffers to black (they hold
// nothing drawn yet), never after: a black frame between two drawn ones would flash.
//
// Main thread only.
#pragma once
#include <cstdint>

// Mode on (non-zero) or off; turning it on clears at once.
void G_LoadingScreenInfoState(uint8_t flag);
// The start-up clear: three black frames presented while no drawn frame has been presented yet,
// then the script's clear callback and one frame.
void G_LoadingScreenClear();
// The render step presented a drawn frame: the back buffers are no longer to be wiped.
void G_LoadingScreenFramePresented();
// The tick (the two words are not read).
void G_LoadingScreenInfo(int unused0 = 0, int unused1 = 0);
// Whether the mode is on.
bool G_LoadingScreenMode();
// The device callbacks hold the loading screen while they rebuild device objects: a frame rendered
// from inside a reset would draw with objects that do not exist yet. Ticks in between do nothing.
void G_LoadingScreenHold(bool hold);
// Back to the start state (mode off, no tick yet, no clear pending); for tests.
void G_LoadingScreenReset();
