/*
 * WinMain returns 0 at once, so the program starts nothing.
 */
#include "tarsel/app_main.h"

int WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }
