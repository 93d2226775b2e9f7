#include "dxut/dxut_state.h"

#include "journal.h"
#include "win32/windows_lite.h"

DXUTState& GetDXUTState() {
  static DXUTState* s = new DXUTState;  // lives until the process ends
  return *s;
}

HWND DXUTGetHWND() { return GetDXUTState().hwndFocus; }
HWND DXUTGetHWNDFocus() { return GetDXUTState().hwndFocus; }
int DXUTGetExitCode() { return GetDXUTState().exitCode; }

void DXUTShutdown(int exitCode) {
  DXUTState& s = GetDXUTState();
  plat::Journal("dxut:Shutdown");
  if (s.hwndFocus) SendMessageW(s.hwndFocus, WM_CLOSE, 0, 0);
  if (exitCode != 0) s.exitCode = exitCode;
}
