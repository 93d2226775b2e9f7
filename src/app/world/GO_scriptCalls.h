// The game world's calls into the game's script functions: an object's frame and world-bound
// functions, its timer and tick functions, and a collision check's function. Only the script room
// reads and writes script values, so it registers these calls at start-up (the program's
// registration, as for the other calls that lead upward); the world names the script global and
// hands over its objects. A call not registered does nothing and gives 0, as a script without the
// function does, but without a log line.
//
// Main thread only.
#pragma once

class CGameObject;
struct coll_contact_s;

struct GO_ScriptCalls {
  // Calls the script global `name` with the object's handle, its table number and `number` (an
  // object's frame function: the step; its world-bound function: the side left); the number it
  // returns, 0 when it is missing (logged), fails or returns no number.
  float (*object)(const char* name, CGameObject* obj, double number) = nullptr;
  // Calls the script global `name` with the object's handle, no matrix, the next position and three
  // zeros (an object's timer and tick functions); its number as above.
  float (*timer)(const char* name, CGameObject* obj) = nullptr;
  // Hands the script the contact of two objects as the global table uc_obj_coll (point, normal and
  // both objects' centres) and calls `name` with their table numbers (a collision check's
  // function); its number as above.
  float (*collide)(const char* name, const coll_contact_s& contact, CGameObject* a, CGameObject* b) = nullptr;
};
void GO_ScriptCallsRegister(const GO_ScriptCalls& calls);

float GO_ScriptCallObject(const char* name, CGameObject* obj, double number);
float GO_ScriptCallTimer(const char* name, CGameObject* obj);
float GO_ScriptCallCollide(const char* name, const coll_contact_s& contact, CGameObject* a, CGameObject* b);
