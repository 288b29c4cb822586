// vqcopy: moves a data folder's files onto the server.
//
//   vqcopy [--replace] [FOLDER]
//
// Copies the customer file and both tag files of FOLDER (default: the working folder) onto the
// PostgreSQL server that VQ_DATABASE names, every record with its record pointer and every file
// with its identity, so that the tags stay on their customers and the tag library takes them for
// the customer file's. Whole or not at all; a server whose tables hold records already is refused
// unless --replace is given.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/program.h"
#include "app/search_store.h"
#include "runtime/file/copy.h"
#include "v_taglib/tagfiles.h"

namespace {

int usage(const std::string& why) {
    std::fprintf(stderr, "vqcopy: %s\nusage: vqcopy [--replace] [FOLDER]\n", why.c_str());
    return 2;
}

std::string reason() {
    std::string text = rt::error_text();
    if (rt::error_code() == rt::DriverError)
        text += ": " + rt::file_error() + " (" + std::to_string(rt::file_error_code()) + ")";
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    bool replace = false;
    const char* folder = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--replace")
            replace = true;
        else if (a.starts_with("--"))
            return usage("unknown option " + std::string(a));
        else if (folder)
            return usage("only one FOLDER");
        else
            folder = argv[i];
    }
    const char* server = std::getenv("VQ_DATABASE");
    if (!server || !*server) return usage("VQ_DATABASE must name the server (a libpq connection string)");
    if (folder && chdir(folder) != 0) {
        std::fprintf(stderr, "vqcopy: cannot enter %s: %s\n", folder, std::strerror(errno));
        return 1;
    }

    InitModuleData();
    std::vector<rt::File*> files{&CUSTOMER, &TAGFILE_, &TAGFILEPOS_};
    rt::CopyOutcome out = rt::copy_to_server(server, files, replace);
    if (out.result == rt::Copied::ServerHoldsRecords) {
        std::fprintf(stderr, "vqcopy: %s; give --replace to replace what the server holds\n",
                     rt::error_text().c_str());
        return 1;
    }
    if (out.result != rt::Copied::Whole) {
        std::fprintf(stderr, "vqcopy: cannot copy %s onto the server: %s; nothing was copied\n",
                     out.file.c_str(), reason().c_str());
        return 1;
    }
    for (std::size_t i = 0; i < files.size(); ++i)
        std::printf("vqcopy: %s: %lld records copied\n", files[i]->name().c_str(), (long long)out.records[i]);
    // The program keeps its saved searches in the working folder whatever the files' driver.
    if (std::filesystem::exists(SearchStoreName))
        std::printf(
            "vqcopy: the saved searches stay in the file %s: copy it into each station's working folder\n",
            SearchStoreName);
    return 0;
}
