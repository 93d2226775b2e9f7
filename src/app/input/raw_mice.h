// Raw-input mice: several mice told apart, counted when the main window is made, registered for raw
// input and tracked from WM_INPUT while the raw mode runs. They feed no player record.
#pragma once
#include "platform/win32/rawinput.h"
#include "platform/win32/win_types.h"

struct RAWMOUSE_RECORD_s {
  HANDLE device;
  int x, y;            // motion summed since the last turn (the last position for an absolute device)
  int wheel;           // +1 or -1 per wheel event; never reset
  int absolute;        // set once a movement with the absolute flag came
  int virtual_desktop; // from the last movement's flags
  int buttons[3];      // left, right, middle: 1 while down
};

// Counts and registers the mice; the number of mice, 0 on any failure (the reason goes to the
// standard error stream). A second call after a completed set-up changes nothing and returns 0.
int InitRawMice();
// Adds one WM_INPUT packet to its mouse's record; 1 when read, 0 on failure.
int OnRawInput(HRAWINPUT input);
// The per-turn reset of every record's motion.
void RawMiceClearMotion();
// Frees the records (a start in another mode); raw input then reaches no record.
void RawMiceFree();
// Test programs that run many tests in one process: no records and no set-up done.
void RawMiceForgetForTests();
bool RawMiceRecordsExist();
bool RawMiceInitialised();
int RawMiceRecordCount();
const RAWMOUSE_RECORD_s* RawMouseRecord(int index);
