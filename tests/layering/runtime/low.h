// At the bottom of the order, yet it includes a file above it.
#pragma once

#include "high.h"
