// Moving data files from the SQLite files of a folder onto a server: every record with its
// record pointer, the highest pointer given so far, and the named texts (the identity among
// them), so that what refers to a record by pointer, or to a file by identity, still finds it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/file/file.h"

namespace rt {

enum class Copied : uint8_t { Whole, Failed, ServerHoldsRecords };

struct CopyOutcome {
    Copied result = Copied::Failed;
    std::vector<int64_t> records;  // copied, file by file, when whole
    std::string file;              // the label of the file it failed on
};

// Copies each file from the SQLite file of its name (a file that is not there counts as one
// without records) onto its table on the server that the libpq connection string names, making
// the table when it is not there. Whole or not at all: the records of every file go in one
// transaction on the server, which holds each file alone meanwhile (a file a station has open
// there is refused), and counts each table at the end. A table that holds records already is
// left as it is unless `replace`, which empties it first. A failure sets the error state.
CopyOutcome copy_to_server(const std::string& conninfo, const std::vector<File*>& files, bool replace);

}  // namespace rt
