// The line that says what to do with a helper entry queued behind a visible one is written once per
// kind of entry (the skip itself is reported every frame).
#pragma once

// Test programs that run many tests in one process start each test afresh.
void RQ_ForgetHelperHintsForTests();
