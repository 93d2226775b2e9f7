// Fixture: a renderer function that calls, through a declaration written by hand, a function only
// the application defines.
int AppOnlyHandler(int value);

int RendererCallsUp(int value) { return AppOnlyHandler(value) + 1; }
