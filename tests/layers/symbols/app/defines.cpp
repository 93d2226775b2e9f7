// Fixture: the application's function the renderer fixture calls, and one that calls down (allowed).
int RendererCallsUp(int value);

int AppOnlyHandler(int value) { return value * 2; }
int AppCallsDown(int value) { return RendererCallsUp(value); }
