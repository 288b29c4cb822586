/* The checks of the plain C hosts that use the libraries as any program would: a condition that
 * does not hold is reported with its place and counted in `failures`, which decides the exit code. */
#pragma once

#include <stdio.h>

static int failures = 0;

#define CHECK(cond)                                                            \
    do {                                                                       \
        if (!(cond)) {                                                         \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                        \
        }                                                                      \
    } while (0)
