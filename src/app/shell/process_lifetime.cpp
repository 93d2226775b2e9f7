// Allocations the system libraries keep for the life of the process, not the engine's: fontconfig
// keeps its configuration and font-set caches once a font was matched, Mesa and X their driver
// state, and the D-Bus library that SDL's video talks through one buffer it never frees. The leak
// check of the sanitizer build leaves them out, so that a clean run of the engine, the test engine
// or a test program ends with exit code 0. Linked into each of those programs itself (a library
// member that nothing names would be left out), never into the engine's libraries.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus\nleak:libEGL_mesa\nleak:libgallium\nleak:libGLX_mesa\nleak:libglapi\nleak:dri\n"
         "leak:libLLVM\nleak:libEGL.so\nleak:libGLdispatch\nleak:libOpenGL\nleak:libfontconfig\nleak:libSDL2\n"
         "leak:libX11\nleak:libxcb\n";
}

// Mesa's drivers are loaded and unloaded at run time and keep dynamic thread-local blocks; once one
// is unloaded, the leak check's walk of those blocks can read a range that no longer exists and
// crash at exit after everything passed. Their blocks hold nothing of the engine's, so the walk
// leaves them out; the leak check itself stays on.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
