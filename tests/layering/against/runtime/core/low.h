// At the bottom of the order, yet it includes a file of a folder above it.
#pragma once

#include "runtime/window/high.h"
