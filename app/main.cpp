// Start-up of TEST: the run-time starts the program body on the first window thread; a second
// start only brings the running frame to the front.
#include "app/test.h"
#include "runtime/app.h"

int main(int argc, char** argv) {
    return rt::run_program(argc, argv, {"TEST", ":/TEST/help.html"}, [] {
        InitModuleData();
        MAIN();
    });
}
