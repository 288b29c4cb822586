// A unit of the program.
#include "runtime/high.h"
