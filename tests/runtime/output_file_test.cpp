// Files written for the user: the target replaced only by a whole file, its permissions kept,
// the program's data files refused, devices written as they are, and what killed writers left
// beside a target taken back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QIODevice>

#include <filesystem>
#include <fstream>

#include "runtime/report/output_file.h"
#include "tests/runtime/file_fixture.h"
#include "tests/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

using OutputFileTest = FileTest;

TEST_F(OutputFileTest, TheTargetIsReplacedOnlyByAWholeFileAndKeepsItsPermissions) {
    struct Case {
        const char* what;
        bool commit;
        const char* after;
    };
    const Case cases[] = {
        {"a writer that goes without a commit", false, "old"},
        {"a writer whose check failed", true, "old"},
        {"a committed one", true, "new, through the device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream("out.txt") << "old";
        fs::permissions("out.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        {
            rt::OutputFile out("out.txt");
            ASSERT_TRUE(out.ok()) << out.error();
            out.write("new, ");
            out.device()->write("through the device");
            EXPECT_EQ(out.tail(6), "device");
            EXPECT_EQ(FileBytes("out.txt"), "old");  // nothing reaches the target before the commit
            if (std::string(c.what).find("check") != std::string::npos) out.fail("it is not whole");
            if (c.commit) {
                EXPECT_EQ(out.commit(), std::string(c.after) != "old");
            }
        }
        EXPECT_EQ(FileBytes("out.txt"), c.after);
        EXPECT_EQ(Entries("."), std::set<std::string>{"out.txt"});
        EXPECT_EQ(fs::status("out.txt").permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
}

TEST_F(OutputFileTest, ADataFileOrOneBesideItOrAFolderIsRefused) {
    create_open();
    add(1, "Ann");
    fs::create_hard_link("PERSON", "linked");
    fs::create_directory("folder");
    std::string data = "it is one of the program's data files (PERSON)";
    struct Case {
        std::string target, error;
    };
    const Case cases[] = {
        {"PERSON", data},
        {"./PERSON", data},
        {fs::absolute("PERSON").string(), data},
        {"PERSON-wal", data},
        {"PERSON-journal", data},
        {"linked", data},
        {"folder", "Is a directory"},
        {"nowhere/out.pdf", "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        rt::OutputFile out(c.target);
        EXPECT_FALSE(out.ok());
        EXPECT_EQ(out.error(), c.error);
        EXPECT_FALSE(out.write("x"));
        EXPECT_FALSE(out.commit());
    }
    file.close();
    EXPECT_EQ(Raw().rows("SELECT NO, NAME FROM PERSON"), "1|Ann;");
    rt::OutputFile closed("PERSON");  // a data file of the program, open or not
    EXPECT_EQ(closed.error(), data);
    EXPECT_TRUE(rt::OutputFile("PERSON.pdf").ok());
}

TEST_F(OutputFileTest, ADeviceIsWrittenAsItIsEveryWriteChecked) {
    rt::OutputFile null("/dev/null");
    EXPECT_TRUE(null.write("something"));
    EXPECT_TRUE(null.commit()) << null.error();
    rt::OutputFile full("/dev/full");
    full.write("something");
    EXPECT_FALSE(full.commit());
    EXPECT_EQ(full.error(), "No space left on device");
}

// A writer that was killed leaves its temporary; the next writer of the same target removes it,
// but not one a live writer holds, nor one of another target.
TEST_F(OutputFileTest, TheNextWriterTakesBackWhatAKilledOneLeft) {
    const char* dead = ".out.pdf-0123456789abcdef.writing";
    const char* live = ".out.pdf-fedcba9876543210.writing";
    const char* other = ".other.pdf-0123456789abcdef.writing";
    for (const char* f : {dead, live, other}) std::ofstream(f) << "part";
    int held = open(live, O_RDONLY);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    {
        rt::OutputFile out("out.pdf");
        out.write("whole");
        EXPECT_TRUE(out.commit());
    }
    close(held);
    EXPECT_EQ(Entries("."), (std::set<std::string>{live, other, "out.pdf"}));
}

}  // namespace
