// A unit of the program.
#include "runtime/window/high.h"
