// MAIN (module TEST$test001): the application frame, and what its menu starts on window threads
// of their own.
#pragma once

#include "app/controls.h"
#include "app/export.h"
#include "app/program.h"

// A menu item and the procedure it starts; an entry without a procedure starts nothing. The frame
// neither waits for it nor looks at the outcome.
struct MenuThread {
    int item;
    void (*procedure)();
};
inline MenuThread MenuThreads[] = {{MAIN_APPFRAME::BROWSECUSTOMERS, BROWSECUSTOMERS},
                                   {MAIN_APPFRAME::PRINTCUSTOMERS, PRINTCUSTOMERS},
                                   {MAIN_APPFRAME::EXPORTCUSTOMERS, EXPORTCUSTOMERS}};
