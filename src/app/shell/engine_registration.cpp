// Compiled into every program that links the engine (the engine, its test host, tests, benchmarks
// and fuzz targets), not into a library: a library member nothing names would be left out, and the
// layers beneath the application would find their tables of calls upward unregistered.
#include "app/shell/app_callbacks.h"

namespace {
const bool kEngineHostRegistered = [] {
  AppRegisterEngineHost();
  return true;
}();
}  // namespace
