// Fixture: the shell room's value the state fixture reads, and a call down to the state room
// (allowed).
int StateReadsUp();

int shell_only_value = 2;
int ShellCallsDown() { return StateReadsUp(); }
