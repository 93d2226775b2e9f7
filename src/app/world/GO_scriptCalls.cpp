/*
 * Forwards the world's script calls through one table of function pointers that
 * GO_ScriptCallsRegister replaces as a whole. Each forwarder checks only its own pointer, so a
 * call left unregistered gives 0.
 */
#include "app/world/GO_scriptCalls.h"

namespace {
GO_ScriptCalls g_calls;  // constant-initialized: registered from any start-up code
}  // namespace

void GO_ScriptCallsRegister(const GO_ScriptCalls& calls) { g_calls = calls; }

float GO_ScriptCallObject(const char* name, CGameObject* obj, double number) {
  return g_calls.object ? g_calls.object(name, obj, number) : 0.f;
}

float GO_ScriptCallTimer(const char* name, CGameObject* obj) {
  return g_calls.timer ? g_calls.timer(name, obj) : 0.f;
}

float GO_ScriptCallCollide(const char* name, const coll_contact_s& contact, CGameObject* a, CGameObject* b) {
  return g_calls.collide ? g_calls.collide(name, contact, a, b) : 0.f;
}
