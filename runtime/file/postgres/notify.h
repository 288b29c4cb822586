// What another station commits reaches every running station as a notification of the server:
// three statement triggers on each table send one in the writing transaction, so that it arrives
// only when the write commits, naming the schema, the table and the record pointer (0 when one
// statement wrote more records than are worth naming one by one). A station listens on a
// connection of its own whose socket the event loop watches, and passes on what its own open
// files did not write. Internal to the runtime.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/file/driver.h"

namespace rt::fpg {

class Session;

// vq_notify(), the function the triggers run, and a file's triggers; both may be made again.
std::string notify_function();
std::vector<std::string> notify_triggers(const FileDef& def);

// Passes on the changes other stations commit in the schema that the connection string gives,
// from the event loop, from now on. False when it cannot connect. A listening connection lost is
// made again when the server can be reached, and `heard` then gets an empty label: changes may
// have gone untold meanwhile.
bool listen(const std::string& conninfo, fdrv::Driver::Heard heard);
bool listening();  // whether the listening connection is there now
// A number that changes whenever another station's change of the file `label` is heard on the
// connection listening to `conninfo`, or changes may have gone untold; 0 while none listens there.
uint64_t heard_mark(const std::string& conninfo, const std::string& label);

// The sessions of this process's own open files, whose changes are no other station's.
void own_session(const Session* s, bool open);

// A notification's payload: "schema table pointer". False for another form.
struct Notice {
    std::string schema, table;
    int64_t pointer = 0;
};
bool read_notice(const std::string& payload, Notice& out);

}  // namespace rt::fpg
