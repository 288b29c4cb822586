// Records in bulk on the server through COPY, in the seam's terms. Internal to the runtime.
#pragma once

#include <memory>

#include "runtime/file/postgres/session.h"

namespace rt::fpg {

// Adds records to the file's table in one COPY inside the session's transaction; nullptr with the
// error set when it cannot begin.
std::unique_ptr<fdrv::Bulk> copy_in(Session& s, const FileDef& def);
// Every record of the table in record order as one COPY streams them, over the session given to
// it; nullptr with the error set when it cannot begin.
std::unique_ptr<fdrv::Rows> copy_out(std::unique_ptr<Session> s, const FileDef& def);

}  // namespace rt::fpg
