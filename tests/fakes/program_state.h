// The product's variables put back as the program starts with them, for the
// fixtures of the unit tests: one call undoes what an earlier case changed.
#pragma once

namespace fake {

// Gives every module of the run-time core, the console module, key input
// and the data file access its start values, each module's state in one
// assignment, then runs the run-time core's start-up on the fake as it
// stands (the code page, the standard handles and streams) and forgets the
// calls this made.  Called after the fake's own reset.  The main program's
// own state is left: no unit test runs it.
void ResetProgramState();

} // namespace fake
