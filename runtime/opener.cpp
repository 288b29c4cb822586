// The one sequence of opening a data file, with the caller's messages at each trouble.
#include "runtime/opener.h"

#include "runtime/window/message.h"

namespace rt {

namespace {

// What the program ends with after each trouble, in the order of OpenTrouble.
constexpr const char* StopTexts[] = {
    "Invalid File!",        "Invalid Key!",         "Error Rebuilding Key!",
    "File Creation Error!", "File Creation Error!", "Disk Error",
};

// Calls the messages for each trouble, even one that must stop, so the user hears the reason
// before halt. It returns only for KeysInvalid or OpenFailed, and then only when the messages
// answered true.
void Trouble(OpenTrouble trouble, const File& file, OpenMessages messages) {
    bool go_on = messages(trouble, file);
    if (!go_on || (trouble != OpenTrouble::KeysInvalid && trouble != OpenTrouble::OpenFailed))
        halt(StopTexts[int(trouble)]);
}

}  // namespace

void open_or_create(File& file, uint8_t access, OpenMessages messages) {
    file.open(access);
    switch (error_code()) {
        case NoError:
        case FileAlreadyOpen:
            return;
        case FileNotFound:
            file.create();
            // Trouble ends the program for this step, so the open below runs only on a file that
            // was created.
            if (error_code() != 0) Trouble(OpenTrouble::CreateFailed, file, messages);
            file.open(access);
            if (error_code() != 0) Trouble(OpenTrouble::CreatedOpenFailed, file, messages);
            return;
        case InvalidFile:
            Trouble(OpenTrouble::Invalid, file, messages);
            return;
        case KeysNeedRebuild:
            Trouble(OpenTrouble::KeysInvalid, file, messages);
            file.build();
            if (error_code() != 0) Trouble(OpenTrouble::RebuildFailed, file, messages);
            file.open(access);
            // A failure here leaves the switch and is reported as OpenFailed, which the messages
            // may let pass.
            if (error_code() == 0) return;
            break;
        default:
            break;
    }
    Trouble(OpenTrouble::OpenFailed, file, messages);
}

void hold_file(File& file, int32_t& used, uint8_t access, OpenMessages messages) {
    // Only the step from 0 opens the file: a second hold takes the counter from 1 to 2 and leaves
    // the file alone.
    if (used == 0) open_or_create(file, access, messages);
    ++used;
}

void release_file(File& file, int32_t& used) {
    // Each release must match an earlier hold. From 2 the counter falls to 1 and the file stays
    // open; from 1 it falls to 0 and the file closes.
    if (--used == 0) file.close();
}

}  // namespace rt
