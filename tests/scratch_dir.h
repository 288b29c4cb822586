// A working directory of a test's own: made fresh and entered when the test starts, left and
// removed with everything in it when the test ends. With the files on a server (VQ_DATABASE set),
// the folder's files are the tables of a schema of its own, made with the folder and dropped with
// it: the connections the test makes meanwhile work in that schema.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <memory>

#include "runtime/file/postgres/session.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>

class ScratchDir {
  public:
    ScratchDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vq-test-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        path_ = tmpl;
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
        if (const char* server = std::getenv("VQ_DATABASE"); server && *server) make_schema(server);
    }
    ~ScratchDir() {
        if (server_) run("DROP SCHEMA " + schema_ + " CASCADE");
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);  // tests may lock it
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

  private:
    void make_schema(const char* server) {
        schema_ = "t" + std::to_string(getpid()) + "_";
        for (char c : path_.filename().string().substr(8)) schema_ += char(std::tolower(c));
        server_ = rt::fpg::Session::connect(server);
        if (!server_ || !run("CREATE SCHEMA " + schema_)) {
            std::fprintf(stderr, "no schema %s on the server\n", schema_.c_str());
            std::abort();
        }
        setenv("PGOPTIONS", ("-csearch_path=" + schema_).c_str(), 1);
        setenv("PGAPPNAME", schema_.c_str(), 1);  // tells the test's sessions from the others
    }
    bool run(const std::string& sql) {
        auto st = server_->prepare(sql);
        return st && st->step() != rt::fdrv::Step::Failed;
    }

  public:
    const std::string& schema() const { return schema_; }  // "" for SQLite files

  private:
    std::filesystem::path path_, old_;
    std::unique_ptr<rt::fpg::Session> server_;
    std::string schema_;
};

// Everything a file holds, to see that it is left as it was.
inline std::string FileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names of everything a folder holds.
inline std::set<std::string> Entries(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}
