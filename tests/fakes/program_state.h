// The product's globals put back as the program starts with them, for the
// fixtures of the unit tests: one call undoes what an earlier case changed.
#pragma once

namespace fake {

// Runs the run-time core's start-up on the fake as it stands (the code page,
// the standard handles and streams, no I/O error), gives the console
// module's globals their start values (no break handler, no pending key,
// CHECKBREAK on, CHECKEOF off) and forgets the calls this made.  Called after
// the fake's own reset.
void ResetProgramState();

} // namespace fake
