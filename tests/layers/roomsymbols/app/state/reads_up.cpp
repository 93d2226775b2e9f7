// Fixture: the state room's object reads, through a declaration written by hand, a value only the
// shell room defines (as the application's state once was, declared in state and defined in shell).
extern int shell_only_value;

int StateReadsUp() { return shell_only_value + 1; }
