// The installed program's data folder: which folder the environment names, and how a new one is
// made and filled without ever leaving a half-filled folder or touching one that exists.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/data_folder.h"
#include "tests/scratch_dir.h"
#include "tests/sql_peek.h"

namespace {

namespace fs = std::filesystem;

// Sets the variables for the test's length and puts the old values back at its end.
class Environment {
  public:
    void set(const char* name, const std::optional<std::string>& value) {
        // The old value is copied into a string before the change, because setenv or unsetenv may
        // invalidate the pointer getenv returned. A variable that was not set is saved as nullopt,
        // so that it is removed again rather than left empty.
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    }
    // Restores newest first, so a name set twice ends with the value it had before the first set.
    ~Environment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            it->second ? setenv(it->first, it->second->c_str(), 1) : unsetenv(it->first);
    }

  private:
    // Holds the name's pointer, not a copy, so a name must outlive this object; the string
    // literals passed here do.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(DataFolderTest, TheEnvironmentNamesTheFolder) {
    ScratchDir dir;
    const std::string here = dir.str();
    const std::nullopt_t unset = std::nullopt;
    // The cases run in order of precedence: DATA_DIR, then XDG_DATA_HOME, then HOME. The folder
    // mine is never made, so mine/../list has to resolve to list under the working directory
    // without it.
    struct Case {
        const char* what;
        std::optional<std::string> data_dir, data_home, home;
        std::string folder;
    } cases[] = {
        {"DATA_DIR before all", "/srv/customers", "/d", "/h", "/srv/customers"},
        {"DATA_DIR relative to the working directory", "mine/../list", "/d", "/h", here + "/list"},
        {"an empty DATA_DIR counts as none", "", "/d", "/h", "/d/velaqbe-demo"},
        {"the data home", unset, "/d/", "/h", "/d/velaqbe-demo"},
        {"a relative data home is not one", unset, "d", "/h", "/h/.local/share/velaqbe-demo"},
        {"the home's data folder", unset, unset, "/h", "/h/.local/share/velaqbe-demo"},
        {"an empty data home counts as none", unset, "", "/h", "/h/.local/share/velaqbe-demo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, and all three variables are set or unset each time, so neither
        // the previous case nor the caller's own environment can decide the result.
        Environment env;
        env.set("DATA_DIR", c.data_dir);
        env.set("XDG_DATA_HOME", c.data_home);
        env.set("HOME", c.home);
        EXPECT_EQ(DataFolderPath("velaqbe-demo"), c.folder);
    }
}

int mode(const fs::path& p) {
    // Zeroed so that a failed stat yields mode 0, which matches none of the expected modes.
    struct stat st {};
    stat(p.c_str(), &st);
    return int(st.st_mode & 07777);
}

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // Directory iteration has no promised order; sorting makes the lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DataFolderTest, ANewFolderIsFilledWithTheSampleCustomersAndItsMissingParentsAreTheUsersAlone) {
    ScratchDir dir;
    std::string folder = dir.str() + "/share/data/velaqbe-demo";
    std::string note;
    EXPECT_EQ(MakeDataFolder(folder, {CUSTGEN_BINARY, "--count", "500", "--seed", "1"}, &note), "");
    EXPECT_EQ(note, "");
    EXPECT_EQ(SqlPeek(folder + "/CUSTOMER", true).rows("SELECT count(*), min(NO), max(NO) FROM CUSTOMER"),
              "500|1|500;");
    // The fill works in a temporary folder beside the target, so a single entry here shows that
    // nothing of it stayed behind.
    EXPECT_EQ(entries(dir.str() + "/share/data"), std::vector<std::string>{"velaqbe-demo"});
    EXPECT_EQ(mode(dir.str() + "/share"), 0700);
    EXPECT_EQ(mode(dir.str() + "/share/data"), 0700);
    // The mask can only be read by setting it, so it is put back at once. With a mask of 022 the
    // folder itself is expected to be 0755, unlike its 0700 parents.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(mode(folder), int(0777 & ~mask));
}

TEST(DataFolderTest, AFolderThatExistsIsUsedAsItIs) {
    ScratchDir dir;
    fs::create_directory("velaqbe-demo");
    // Four bytes that are no customer file: a fill that ran here would change the size or the
    // entries checked below.
    std::ofstream("velaqbe-demo/CUSTOMER") << "mine";
    std::string note;
    EXPECT_EQ(MakeDataFolder("velaqbe-demo", {CUSTGEN_BINARY, "--count", "5"}, &note), "");
    EXPECT_EQ(note, "");
    EXPECT_EQ(entries("velaqbe-demo"), std::vector<std::string>{"CUSTOMER"});
    EXPECT_EQ(fs::file_size("velaqbe-demo/CUSTOMER"), 4u);
}

TEST(DataFolderTest, AFillThatFailsLeavesTheNewFolderEmptyAndSaysWhy) {
    ScratchDir dir;
    // Three ways to fail: the program cannot be started, it exits with a nonzero status, or a
    // signal ends it after it has already written part of a file.
    struct Case {
        std::vector<std::string> fill;
        std::string why;
    } cases[] = {
        {{"/nonexistent/custgen"}, "cannot run /nonexistent/custgen: No such file or directory"},
        {{CUSTGEN_BINARY}, std::string(CUSTGEN_BINARY) + " ended with 2"},  // no --count
        {{"/bin/sh", "-c", "echo half > CUSTOMER; kill -9 $$"}, "/bin/sh was stopped by signal 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Without this the next case would find the folder left by the last one, use it as it is
        // and never run its fill.
        fs::remove_all("data");
        std::string note;
        // A failed fill is no error: the result stays empty and the reason goes into the note,
        // with the relative path made absolute.
        EXPECT_EQ(MakeDataFolder("data/velaqbe-demo", c.fill, &note), "");
        EXPECT_EQ(note, "the new data folder " + dir.str() +
                            "/data/velaqbe-demo starts empty: the sample customers were not written (" +
                            c.why + ")");
        EXPECT_EQ(entries("data"), std::vector<std::string>{"velaqbe-demo"});
        // In the third case this also proves that the half-written CUSTOMER was thrown away.
        EXPECT_TRUE(entries("data/velaqbe-demo").empty());
    }
}

// Two first starts at once: the one whose folder takes the name first wins, the other's goes.
TEST(DataFolderTest, AFolderThatAnotherStartMadeMeanwhileIsTheOneUsed) {
    ScratchDir dir;
    std::string note;
    // The fill runs in the temporary folder beside the target.
    EXPECT_EQ(
        MakeDataFolder("velaqbe-demo",
                       {"/bin/sh", "-c", "mkdir ../velaqbe-demo && echo theirs > ../velaqbe-demo/CUSTOMER"},
                       &note),
        "");
    EXPECT_EQ(note, "");
    // The loser's temporary folder must be gone, and losing the race gives neither an error nor a
    // note.
    EXPECT_EQ(entries("."), std::vector<std::string>{"velaqbe-demo"});
    EXPECT_EQ(entries("velaqbe-demo"), std::vector<std::string>{"CUSTOMER"});
}

TEST(DataFolderTest, WhatIsNoFolderIsRefused) {
    ScratchDir dir;
    std::ofstream("file") << "x";
    // The file stands once as the target and once as its parent; both times the message names the
    // file itself, not the path asked for.
    for (const char* path : {"file", "file/velaqbe-demo"}) {
        std::string note;
        EXPECT_EQ(MakeDataFolder(path, {"/bin/true"}, &note), dir.str() + "/file is not a folder") << path;
    }
    EXPECT_EQ(entries("."), std::vector<std::string>{"file"});
}

}  // namespace
