// The script side of the game world's calls into scripts (app/world/GO_scriptCalls.h): an object's
// frame, world-bound, timer and tick functions and a collision check's function, registered at
// start-up by the shell.
//
// Main thread only.
#pragma once

// Registers the world's calls into the current state.
void SCR_GO_RegisterScriptCalls();
