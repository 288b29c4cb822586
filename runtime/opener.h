// Opening a data file the way every deliverable does: open it, create it when it is missing,
// offer to rebuild damaged keys, and end the program on what cannot be mended. What the user is
// told at each step comes from the caller's own messages; what happens after them is the same for
// all. Holding a file through its use counter builds on it.
#pragma once

#include <cstdint>

#include "runtime/file/file.h"

namespace rt {

// The steps at which opening needs the user, in the order of a caller's message table.
enum class OpenTrouble : uint8_t {
    Invalid,            // not a file of this definition: stops
    KeysInvalid,        // the keys need rebuilding: asks whether to rebuild them
    RebuildFailed,      // stops
    CreateFailed,       // stops
    CreatedOpenFailed,  // the new file would not open: stops
    OpenFailed,         // any other failure to open, also after a rebuild
};

// Shows the caller's message for `trouble` about `file`, with the error still set, and says
// whether the program goes on. Only the answers to KeysInvalid and OpenFailed count: after the
// others the program stops whatever this returns.
using OpenMessages = bool (*)(OpenTrouble trouble, const File& file);

// Opens `file` with `access`. Returns with the file open (or already open), or with the open's
// error set when the messages chose to go on after OpenFailed; every other way ends the program
// with the stop text of the trouble.
// Yields: other window threads may run.
void open_or_create(File& file, uint8_t access, OpenMessages messages);

// A hold on a file through its use counter: the first hold opens it, the last release closes it,
// so that procedures and libraries holding it in turn never open or close it under each other.
// Yields: other window threads may run.
void hold_file(File& file, int32_t& used, uint8_t access, OpenMessages messages);
void release_file(File& file, int32_t& used);

}  // namespace rt
