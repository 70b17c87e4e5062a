// The module table of the program: the modules it links, initialised in
// table order at start-up and finalised in reverse order at exit.
#pragma once

#include <cstdint>

namespace verscan {

struct INITFINALENTRY {
    void (*INIT)();
    void (*FINAL)();
};

struct INITFINALTABLE {
    int32_t COUNT;
    int32_t COMPLETED; // entries whose initialisation has completed
    INITFINALENTRY ENTRIES[5];
};

extern INITFINALTABLE INITFINAL;

// Runs the initialisations in table order.  The main program calls it first
// of all; it also hands FINALIZEUNITS to the exit sequence.
void INITIALIZEUNITS();

// Runs the finalisations of the entries whose initialisation completed, the
// last one first.  A module whose initialisation stopped the run is not
// finalised.
void FINALIZEUNITS();

} // namespace verscan
