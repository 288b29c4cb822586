/*
 * Defines the shared request and response codes and page queue; the reset clears codes and row
 * buffer.
 */
#include "test/test.h"

// ---- Globals -------------------------------------------------------------------------------------

int32_t RequestCode = 0;
int32_t ResponseCode = 0;

PageImage PQ;
rt::Queue PAGEQUEUE(&PQ, sizeof PQ, {{"FILE", rt::Type::String, 0, 256}});

void InitModuleData() {
    RequestCode = 0;
    ResponseCode = 0;
    PQ.FILE.clear();
}
