// The module table: initialisation in table order at start-up,
// finalisation in reverse order at exit.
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

void INITIALIZEUNITS();
void FINALIZEUNITS();

// Entry 1, the run-time core.
void SYSINITSTDIO();
void SYSFLUSHSTDIO();
extern uint16_t DEFAULTSYSTEMCODEPAGE;

} // namespace verscan
