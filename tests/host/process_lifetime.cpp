// The test engine keeps the same list of system-library allocations that live as long as the
// process as the test programs do (tests/support/process_start.cpp): fontconfig keeps its
// configuration and font-set caches once a font was matched, Mesa and X their driver state.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus\nleak:libEGL_mesa\nleak:libgallium\nleak:libGLX_mesa\nleak:libglapi\nleak:dri\n"
         "leak:libLLVM\nleak:libEGL.so\nleak:libGLdispatch\nleak:libOpenGL\nleak:libfontconfig\nleak:libSDL2\n"
         "leak:libX11\nleak:libxcb\n";
}
