// The file services on one station: what lands in SQLite, opening and its errors, walks and
// positions, direct access, transactions, and each window thread's own view of a file.
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <tuple>

#include <QTimer>

#include "file_fixture.h"

namespace {

// ---- What lands in SQLite -----------------------------------------------------------------------

TEST_F(FileTest, CreateMakesTheTableAndIndexesAnyToolReadsByName) {
    if (on_server()) GTEST_SKIP() << "the schema is read from SQLite's own tables";
    create_open();
    Raw raw;
    // The third column, pk, is 1 only for ROWID: the record pointer is the table's primary key and
    // stands in front of the record's own fields. AMOUNT, which has decimals, becomes REAL, while
    // CODE has none and stays INTEGER.
    EXPECT_EQ(raw.rows("SELECT name, type, pk FROM pragma_table_info('PERSON')"),
              "ROWID|INTEGER|1;NO|INTEGER|0;FLAG|INTEGER|0;RANK|INTEGER|0;NAME|TEXT|0;FIRST|TEXT|0;"
              "AMOUNT|REAL|0;CODE|INTEGER|0;BORN|INTEGER|0;NOTES|TEXT|0;");
    // The stored SQL is compared letter for letter, quotes and spaces included. NAMEKEY carries a
    // collation on both of its columns, which makes it case-blind, and only NOKEY is UNIQUE.
    EXPECT_EQ(
        raw.rows("SELECT name, sql FROM sqlite_master WHERE type = 'index' ORDER BY name"),
        "NAMEKEY|CREATE INDEX \"NAMEKEY\" ON \"PERSON\"(\"NAME\" COLLATE LATIN1_UPPER, \"FIRST\" COLLATE "
        "LATIN1_UPPER);"
        "NOKEY|CREATE UNIQUE INDEX \"NOKEY\" ON \"PERSON\"(\"NO\");"
        "RANKKEY|CREATE INDEX \"RANKKEY\" ON \"PERSON\"(\"RANK\", \"BORN\", \"AMOUNT\");");
    EXPECT_NE(raw.text("SELECT sql FROM sqlite_master WHERE name = 'PERSON'").find("AUTOINCREMENT"),
              std::string::npos);
    // WAL mode is stored in the database file itself, so this second connection sees the mode that
    // the file services chose.
    EXPECT_EQ(raw.text("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(file.records(), 0);
}

// Creating over an existing file is no error and must not clear it. The count of 1 after the
// second create shows that the table was left alone.
TEST_F(FileTest, CreateKeepsTheRecordsOfAFileThatExists) {
    create_open();
    add(1, "KEPT");
    file.close();
    file.create();
    EXPECT_EQ(rt::error_code(), 0);
    file.open();
    EXPECT_EQ(file.records(), 1);
}

TEST_F(FileTest, RecordsRoundTripByteForByteAndReadWellInSql) {
    // The second half reads the stored values back with date(), hex() and typeof(), which are
    // SQLite's.
    if (on_server()) GTEST_SKIP() << "it reads the file with SQLite's functions";
    create_open();
    struct Case {
        std::string name, first;
        int64_t amount, code;
        int16_t rank;
        uint8_t flag;
        int32_t born;
        std::string notes;
    };
    // Each row goes to an edge: all zero, negative values with letters outside ASCII, fields
    // filled to their full width (eight characters of FIRST, forty of NOTES), and blanks in front
    // of, inside and behind a text. Amounts are counted in hundredths, so 99999999999 is
    // 999999999.99.
    const Case cases[] = {
        {"Smith", "Ann", 0, 0, 0, 0, 0, ""},
        {"Müller", "Zoë", -1, -999, -32768, 255, rt::date(1, 1, 2000), "café au lait"},
        {"O'Brien x", "ÿÿÿÿÿÿÿÿ", 99999999999, 9999999, 32767, 1, rt::date(29, 2, 1932),
         std::string(40, 'x')},
        {"  lead", "", -12345678901, 1, 7, 9, rt::date(31, 12, 2006), "  two  blanks  "},
    };
    int32_t no = 0;
    for (const Case& c : cases) {
        std::memset(&rec, 0, sizeof rec);
        rec.NO = ++no;
        rec.NAME = rt::to_latin1(QString::fromUtf8(c.name.c_str()));
        rec.FIRST = rt::to_latin1(QString::fromUtf8(c.first.c_str()));
        ASSERT_TRUE(rec.AMOUNT.set(c.amount));
        ASSERT_TRUE(rec.CODE.set(c.code));
        rec.RANK = c.rank;
        rec.FLAG = c.flag;
        rec.BORN = c.born;
        memo = rt::to_latin1(QString::fromUtf8(c.notes.c_str()));
        // These copies are taken before the add, so the comparison further down is with what the
        // test set, whatever the add does to the buffers.
        Person written = rec;
        rt::Str<40> written_memo = memo;
        file.add();
        ASSERT_EQ(rt::error_code(), 0) << rt::error_text();
        int32_t ptr = file.pointer();
        // The buffer is overwritten with a pattern before the read. A field that the read failed
        // to fill would then show up in the memcmp instead of passing on its old value.
        std::memset(&rec, 0x55, sizeof rec);
        memo.clear();
        file.get(ptr);
        ASSERT_EQ(rt::error_code(), 0);
        EXPECT_EQ(std::memcmp(&rec, &written, sizeof rec), 0) << c.name;
        EXPECT_EQ(std::memcmp(memo.b, written_memo.b, 40), 0) << c.name;
    }
    Raw raw;
    // Text as UTF-8 without the padding, money as a real, dates as day numbers SQL can read.
    EXPECT_EQ(raw.rows("SELECT NAME, FIRST, AMOUNT, CODE, date(BORN), NOTES FROM PERSON WHERE RANK = -32768"),
              "Müller|Zoë|-0.01|-999|2000-01-01|café au lait;");
    // The ü takes two bytes in UTF-8, C3 BC, so the six letters of the name make seven bytes. No
    // 20 follows them, which shows that the padding of the field was not stored.
    EXPECT_EQ(raw.text("SELECT hex(NAME) FROM PERSON WHERE RANK = -32768"), "4DC3BC6C6C6572");
    EXPECT_EQ(raw.text("SELECT AMOUNT FROM PERSON WHERE RANK = 32767"), "999999999.99");
    // RANK picks out one case at a time, since every case has a different one. The types matter
    // because SQLite stores a type with each value, whatever the column declares.
    EXPECT_EQ(raw.text("SELECT typeof(AMOUNT) || typeof(CODE) || typeof(BORN) FROM PERSON WHERE RANK = 7"),
              "realintegerinteger");
    // Blanks in front and between words belong to the text and are kept. The two behind "blanks"
    // cannot be told from padding and are dropped.
    EXPECT_EQ(raw.text("SELECT '[' || NAME || '][' || NOTES || ']' FROM PERSON WHERE RANK = 7"),
              "[  lead][  two  blanks]");
}

TEST_F(FileTest, TextFromOtherToolsBeyondLatin1ReadsAsQuestionMarks) {
    if (on_server()) GTEST_SKIP() << "the texts are written by SQLite";
    create_open();
    Raw raw;
    // The row is written past the file services, so it can hold what they would not write
    // themselves: letters outside Latin-1, a NULL, a third decimal and a text longer than its
    // field.
    ASSERT_EQ(raw.exec("INSERT INTO PERSON(NO, FLAG, RANK, NAME, FIRST, AMOUNT, CODE, BORN, NOTES) "
                       "VALUES(1, 0, 0, 'Łódź€', NULL, 1.005, 0, 0, 'a very long note that does not fit in "
                       "forty bytes')"),
              SQLITE_OK);
    file.get(1);
    ASSERT_EQ(rt::error_code(), 0);
    // Ł, ź and € have no place in Latin-1 and become question marks, while ó is F3. Five
    // characters and seven blanks fill the field's twelve. The literal is cut after \xF3 because
    // the d that follows is a hex digit and would be read as part of the escape.
    EXPECT_EQ(rec.NAME.view(),
              "?\xF3"
              "d?? "
              "      ");
    // A NULL reads as a blank field of full width, without an error.
    EXPECT_EQ(rec.FIRST.view(), "        ");
    EXPECT_EQ(rec.AMOUNT.get(), 100);  // 1.005 is stored as 1.00499999...
    // The text is cut at the field's forty characters, in the middle of "forty".
    EXPECT_EQ(memo.view(), "a very long note that does not fit in fo");
}

// ---- Opening ------------------------------------------------------------------------------------

struct BadFile {
    // Shown by SCOPED_TRACE when the case fails.
    const char* what;
    // Puts the faulty PERSON into the current folder. It runs after the one of the case before has
    // been removed, so it starts from nothing.
    std::function<void()> make;
    // The error that open must set for this fault.
    int code;
};

TEST_F(FileTest, OpenSaysWhatIsWrongWithTheFileAndChangesNothing) {
    if (on_server()) GTEST_SKIP() << "the faults are made in the SQLite file";
    // The returned function keeps only the pointer to the SQL, which is enough because the callers
    // pass string literals. Its Raw is local and is gone before the file is opened.
    auto with_table = [](const char* sql) {
        return [sql] {
            Raw raw;
            raw.exec(sql);
        };
    };
    // The codes fall into two groups. A table that is missing or has the wrong shape is
    // InvalidFile, since no rebuild could supply the data. The last case has the right table and
    // lacks only its indexes, which can be made again from the records, so it is KeysNeedRebuild.
    const BadFile cases[] = {
        {"missing", [] {}, rt::FileNotFound},
        {"a directory", [] { mkdir("PERSON", 0755); }, rt::InvalidFile},
        {"not a database",
         [] { std::ofstream("PERSON") << "just some text, long enough to look like a header......."; },
         rt::InvalidFile},
        {"another table", with_table("CREATE TABLE OTHER(X)"), rt::InvalidFile},
        {"a column missing",
         with_table("CREATE TABLE PERSON(ROWID INTEGER PRIMARY KEY AUTOINCREMENT, NO INTEGER, FLAG INTEGER, "
                    "RANK INTEGER, "
                    "NAME TEXT, FIRST TEXT, AMOUNT REAL, CODE INTEGER, BORN INTEGER)"),
         rt::InvalidFile},
        {"a column of another type",
         with_table("CREATE TABLE PERSON(ROWID INTEGER PRIMARY KEY AUTOINCREMENT, NO INTEGER, FLAG INTEGER, "
                    "RANK INTEGER, "
                    "NAME TEXT, FIRST TEXT, AMOUNT INTEGER, CODE INTEGER, BORN INTEGER, NOTES TEXT)"),
         rt::InvalidFile},
        {"rowids that are reused",
         with_table("CREATE TABLE PERSON(ROWID INTEGER PRIMARY KEY, NO INTEGER, FLAG INTEGER, RANK INTEGER, "
                    "NAME TEXT, FIRST TEXT, AMOUNT REAL, CODE INTEGER, BORN INTEGER, NOTES TEXT)"),
         rt::InvalidFile},
        {"no indexes",
         with_table("CREATE TABLE PERSON(ROWID INTEGER PRIMARY KEY AUTOINCREMENT, NO INTEGER, FLAG INTEGER, "
                    "RANK INTEGER, "
                    "NAME TEXT, FIRST TEXT, AMOUNT REAL, CODE INTEGER, BORN INTEGER, NOTES TEXT)"),
         rt::KeysNeedRebuild},
    };
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all rather than remove, so that whatever the case before left goes away, be it a
        // file or a directory.
        std::filesystem::remove_all("PERSON");
        c.make();
        // Stays empty when there is no regular file, as with the missing one and the directory.
        // The comparison of bytes is then left out.
        std::string before = std::filesystem::is_regular_file("PERSON") ? FileBytes("PERSON") : "";
        file.open();
        EXPECT_EQ(rt::error_code(), c.code) << rt::error_text();
        EXPECT_FALSE(file.is_open());
        if (!before.empty()) {
            EXPECT_EQ(FileBytes("PERSON"), before);
        }
        // SQLite keeps its write-ahead log in a file named after the database with -wal added.
        // None may be left by an open that failed.
        EXPECT_FALSE(std::filesystem::exists("PERSON-wal"));
    }
}

TEST_F(FileTest, DroppedOrAlteredIndexAsksForARebuildThatRestoresIt) {
    if (on_server()) GTEST_SKIP() << "the damage is made in the SQLite file";
    create_open();
    // The records are added against their name order, so the walk at the end gives 1, 2 only if it
    // follows the rebuilt NAMEKEY and not the order of adding.
    add(2, "B");
    add(1, "A");
    file.close();
    // The first damage removes an index. The other two put one back under the right name but with
    // another definition: NAMEKEY without FIRST and its collation, NOKEY without UNIQUE. Opening
    // must therefore compare definitions, as finding the names is not enough.
    for (const char* damage :
         {"DROP INDEX NAMEKEY", "DROP INDEX NAMEKEY; CREATE INDEX NAMEKEY ON PERSON(NAME)",
          "DROP INDEX NOKEY; CREATE INDEX NOKEY ON PERSON(NO)"}) {
        SCOPED_TRACE(damage);
        {
            // The inner block ends this connection before the file is opened and rebuilt.
            Raw raw;
            ASSERT_EQ(raw.exec(damage), SQLITE_OK);
        }
        file.open();
        EXPECT_EQ(rt::error_code(), rt::KeysNeedRebuild);
        // The open before this failed, so build works on a file that is not open. It has to leave
        // it closed too, or the next open would report FileAlreadyOpen instead of 0.
        file.build();
        EXPECT_EQ(rt::error_code(), 0) << rt::error_text();
        file.open();
        ASSERT_EQ(rt::error_code(), 0) << rt::error_text();
        file.set(file.key(NAMEKEY));
        EXPECT_EQ(walk(true), (std::vector<int32_t>{1, 2}));
        file.close();
    }
}

TEST_F(FileTest, RebuildOfAUniqueKeyOverDuplicatesFailsAndLeavesTheFile) {
    if (on_server()) GTEST_SKIP() << "the damage is made in the SQLite file";
    create_open();
    add(1, "A");
    add(2, "B");
    file.close();
    {
        Raw raw;
        // The unique index has to go first, since it would refuse to let both records have the
        // number 1.
        raw.exec("DROP INDEX NOKEY; UPDATE PERSON SET NO = 1");
    }
    file.build();
    EXPECT_EQ(rt::error_code(), rt::DuplicateKey);
    // The failed build must not pass for a repair: the table is still good, NOKEY is still
    // missing, and opening gives the same answer as before the build.
    file.open();
    EXPECT_EQ(rt::error_code(), rt::KeysNeedRebuild);
}

TEST_F(FileTest, OpenTwiceIsAlreadyOpenAndOperationsOnAClosedFileSayNotOpen) {
    create_open();
    // The second open is refused but does no harm to the first, and the file stays open.
    file.open();
    EXPECT_EQ(rt::error_code(), rt::FileAlreadyOpen);
    EXPECT_TRUE(file.is_open());
    file.close();
    for (auto op : std::initializer_list<std::function<void()>>{
             [&] { file.next(); }, [&] { file.add(); }, [&] { file.get(1); }, [&] { file.set(file.key(0)); },
             [&] { file.lock(); }, [&] { file.close(); }}) {
        // The error is cleared before each operation, so that every one of them has to set
        // FileNotOpen itself and cannot pass on what the one before left.
        rt::set_error(0);
        op();
        EXPECT_EQ(rt::error_code(), rt::FileNotOpen);
    }
}

TEST_F(FileTest, ReadOnlyModeReadsButRefusesWrites) {
    create_open();
    add(1, "A");
    file.close();
    file.open(0x40);
    ASSERT_EQ(rt::error_code(), 0);
    // This read also gives put a current record. Without one put would fail with NoRecord, and the
    // test would say nothing about the mode.
    file.get(1);
    EXPECT_EQ(rt::error_code(), 0);
    // A number not in use yet, so that the add cannot be refused as a duplicate.
    rec.NO = 2;
    file.add();
    EXPECT_EQ(rt::error_code(), rt::AccessDenied);
    file.put();
    EXPECT_EQ(rt::error_code(), rt::AccessDenied);
}

// Permission checks do not apply to root; such cases run as nobody in a child process.
void as_unprivileged(const std::function<void()>& body) {
    // The drop to another user cannot be undone, so it happens in a child and the test process
    // keeps its rights.
    pid_t pid = fork();
    if (pid == 0) {
        // The group is changed first, because after setuid the process would no longer have the
        // right to change it. If either call fails the child exits with 2, which fails the test
        // instead of running the case as root.
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        body();
        // Expectations that fail in the child are recorded only in its own memory, so the exit
        // code has to carry them to the parent. _exit skips the exit handlers that the child
        // copied from the parent.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal counts as failed as well, since WIFEXITED is then false.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child failed: " << status;
}

TEST_F(FileTest, AFileThatCannotBeWrittenIsAccessDeniedForReadWrite) {
    if (on_server()) GTEST_SKIP() << "the refusal is the SQLite file's permission";
    create_open();
    add(1, "A");
    file.close();
    // The folder is opened to everybody, so that the refusal can only come from the mode of PERSON
    // itself.
    chmod(".", 0777);
    chmod("PERSON", 0444);
    as_unprivileged([&] {
        file.open();
        EXPECT_EQ(rt::error_code(), rt::AccessDenied) << rt::error_text();
        EXPECT_EQ(rt::error_text(), "Access Denied");
    });
}

TEST_F(FileTest, CreateWhereNothingCanBeWrittenIsAccessDenied) {
    if (on_server()) GTEST_SKIP() << "the refusal is the folder's permission";
    // A new file needs write permission on the folder. Reading and entering it stay allowed, so
    // the check that PERSON does not exist still works.
    chmod(".", 0555);
    as_unprivileged([&] {
        file.create();
        EXPECT_EQ(rt::error_code(), rt::AccessDenied) << rt::error_text();
        EXPECT_FALSE(std::filesystem::exists("PERSON"));
    });
}

// A driver keeps a failure for later (a statement's step, reported after its reset); keeping it
// must not disturb the outcome of the operation that runs meanwhile.
TEST(DriverFailure, IsMadeWithoutTouchingTheErrorState) {
    // An error that the call must leave alone. It differs from the code of the failure made next,
    // so an overwritten state would show.
    rt::set_error(rt::FileLocked);
    // The failure comes back as a value with the driver's code and text beside the runtime's own.
    // The errno passed last is turned into words in cause: ENOSPC becomes "No space left on
    // device".
    rt::ErrorState kept = rt::err::driver_failure(rt::DriverError, 1811, "thirteen is refused", ENOSPC);
    EXPECT_EQ(rt::error_code(), rt::FileLocked);
    EXPECT_EQ(rt::file_error_code(), 0);
    EXPECT_EQ(kept.code, rt::DriverError);
    EXPECT_EQ(kept.text, "File Driver Error");
    EXPECT_EQ(kept.driver_code, 1811);
    EXPECT_EQ(kept.driver_text, "thirteen is refused");
    EXPECT_EQ(kept.cause, "No space left on device");
    // A locked file is explained by its own code. The errno passed along with it is left out, and
    // cause stays empty.
    EXPECT_TRUE(rt::err::driver_failure(rt::FileLocked, 5, "database is locked", ENOSPC).cause.empty());
}

TEST_F(FileTest, ADriverErrorCarriesSQLitesOwnCodeAndText) {
    if (on_server()) GTEST_SKIP() << "the refusal is an SQLite trigger";
    create_open();
    {
        Raw raw;
        // A trigger gives an error that none of the runtime's own codes describes, for one chosen
        // number only, so other adds still succeed.
        ASSERT_EQ(raw.exec("CREATE TRIGGER guard BEFORE INSERT ON PERSON WHEN new.NO = 13 "
                           "BEGIN SELECT RAISE(ABORT, 'thirteen is refused'); END"),
                  SQLITE_OK);
    }
    fill(13, "UNLUCKY");
    file.add();
    EXPECT_EQ(rt::error_code(), rt::DriverError);
    EXPECT_EQ(rt::error_text(), "File Driver Error");
    // This is SQLite's extended code, which names the trigger. The plain SQLITE_CONSTRAINT would
    // not tell it from a broken unique key.
    EXPECT_EQ(rt::file_error_code(), SQLITE_CONSTRAINT_TRIGGER);
    EXPECT_EQ(rt::file_error(), "thirteen is refused");
    // An operation that succeeds clears the driver's code, so an old failure cannot be taken for
    // one of its own.
    add(14, "LUCKY");
    EXPECT_EQ(rt::file_error_code(), 0);
}

// ---- Walks and positions ------------------------------------------------------------------------

class WalkTest : public FileTest {
  protected:
    // The file must exist and be open before records are added. The names mix upper and lower
    // case, and 1, 4 and 6 have the same key once case is ignored, with other records added
    // between them.
    void SetUp() override {
        FileTest::SetUp();
        create_open();
        // Case-blind by last name, then first name, duplicates in the order they were added.
        for (auto [no, name, first] :
             std::initializer_list<std::tuple<int, const char*, const char*>>{{1, "smith", "bob"},
                                                                              {2, "Adams", "Zed"},
                                                                              {3, "SMITH", "Ann"},
                                                                              {4, "Smith", "bob"},
                                                                              {5, "Jones", ""},
                                                                              {6, "smith", "BOB"},
                                                                              {7, "Zorn", "Al"}})
            ptr[no] = add(no, name, first);
    }
    // Record pointers by NO. The numbers run from 1 to 7, so slot 0 is not used.
    int32_t ptr[8] = {};
    // Adams, Jones, Smith Ann, the three Smith Bobs in the order they were added (1, 4, 6), Zorn.
    const std::vector<int32_t> name_order{2, 5, 3, 1, 4, 6, 7};
};

TEST_F(WalkTest, KeyOrderIsCaseBlindWithDuplicatesInAddOrderBothWays) {
    file.set(file.key(NAMEKEY));
    EXPECT_EQ(walk(true), name_order);
    // The walk before this ran to the end, so each walk needs a position of its own.
    file.set(file.key(NAMEKEY));
    // Going backward turns the duplicates around as well, to 6, 4, 1: the order among equal keys
    // is part of the whole order.
    EXPECT_EQ(walk(false), std::vector<int32_t>(name_order.rbegin(), name_order.rend()));
    // Physical order is the order of adding here and takes no notice of any key.
    file.set_physical();
    EXPECT_EQ(walk(true), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}));
    file.set_physical();
    EXPECT_EQ(walk(false), (std::vector<int32_t>{7, 6, 5, 4, 3, 2, 1}));
}

TEST_F(WalkTest, PositioningDecidesTheFirstRecordOfEitherDirection) {
    struct Case {
        const char* what;
        std::function<void()> position;
        int32_t next, previous;  // 0: the read finds nothing
    };
    // The key values are taken from the record buffer when position is called, so they are set
    // there and not when the table is built. name and first are captured by value because they are
    // parameters of the outer function and gone by then.
    auto at = [&](const char* name, const char* first) {
        return [&, name, first] {
            rec.NAME = name;
            rec.FIRST = first;
            file.set_at(file.key(NAMEKEY));
        };
    };
    // The buffer is filled with garbage between taking the position and using it, so reset has to
    // work from the string alone.
    auto at_record = [&](int no) {
        return [&, no] {
            file.get(ptr[no]);
            std::string pos = file.position(file.key(NAMEKEY));
            fill(99, "garbage");
            file.reset(file.key(NAMEKEY), pos);
        };
    };
    // A position at values lies before the matching records for next and behind them for previous:
    // smith bob gives 1 forward and 6 backward, the two ends of its duplicates. A blank FIRST
    // sorts before Ann, so a last name alone lies in front of all the Smiths, between 5 and 3. The
    // position of one record gives that same record both ways.
    const Case cases[] = {
        {"start", [&] { file.set(file.key(NAMEKEY)); }, 2, 7},
        {"end", [&] { file.set_end(file.key(NAMEKEY)); }, 0, 7},
        {"at values between records", at("Kelly", ""), 3, 5},
        {"at values typed in lower case", at("smith", "bob"), 1, 6},
        {"at a last name only", at("SMITH", ""), 3, 5},
        {"before everything", at("", ""), 2, 0},
        {"after everything", at("zzz", ""), 0, 7},
        {"at the position of a duplicate", at_record(4), 4, 4},
        {"at the position of the first", at_record(2), 2, 2},
        {"at the position of the last", at_record(7), 7, 7},
    };
    for (const Case& c : cases) {
        for (bool forward : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (forward ? " / next" : " / previous"));
            // Set again for each direction, since the read moves the place.
            c.position();
            ASSERT_EQ(rt::error_code(), 0);
            forward ? file.next() : file.previous();
            int32_t want = forward ? c.next : c.previous;
            EXPECT_EQ(rt::error_code(), want ? 0 : rt::NoRecord);
            if (want) {
                EXPECT_EQ(rec.NO, want);
            }
        }
    }
}

TEST_F(WalkTest, APositionStillWorksPaddedOrClippedAndRejectsGarbage) {
    // Record 4 is the middle one of three with equal keys. A position that held only the key
    // values would lead to 1 or 6.
    file.get(ptr[4]);
    std::string pos = file.position(file.key(NAMEKEY));
    ASSERT_FALSE(pos.empty());
    ASSERT_LE(pos.size(), 255u);
    // A position may be kept in a text field of 255 characters, which pads it with blanks, or be
    // clipped of its trailing blanks. Both forms must lead to the same record.
    std::string padded = pos + std::string(255 - pos.size(), ' ');
    std::string clipped(rt::clip(pos));
    for (const std::string& p : {padded, clipped}) {
        file.reset(file.key(NAMEKEY), p);
        file.next();
        EXPECT_EQ(rec.NO, 4);
        // Clears the buffer, so that the 4 expected next must come from reget and not from the
        // read before it.
        fill(0, "");
        file.reget(file.key(NAMEKEY), p);
        EXPECT_EQ(rec.NO, 4);
    }
    // An empty text, a blank one, and a real position damaged in its last eight characters. Each
    // is refused with RecordNotFound instead of being taken for some place near it.
    for (const std::string& bad :
         {std::string(), std::string(255, ' '), std::string(pos).replace(pos.size() - 8, 8, "xyzxyzxy")}) {
        file.reset(file.key(NAMEKEY), bad);
        EXPECT_EQ(rt::error_code(), rt::RecordNotFound);
        file.reget(file.key(NAMEKEY), bad);
        EXPECT_EQ(rt::error_code(), rt::RecordNotFound);
    }
}

TEST_F(WalkTest, NumericKeyPositionsOrderNegativesAndDecimals) {
    // RANKKEY: a short, a date and a decimal; negative values sort first.
    const std::tuple<int16_t, int32_t, int64_t> values[] = {
        {-5, 0, 0}, {-5, 2451545, -250}, {-5, 2451545, 100}, {0, 0, -1}, {3, 1, 0}, {-32768, 0, 0}};
    std::vector<std::string> positions;
    int no = 100;
    for (auto [rank, born, amount] : values) {
        // The records are numbered 100 to 105 in the order of the table, so a number less 100 is
        // the index into positions.
        fill(no++, "N", "", amount);
        rec.RANK = rank;
        rec.BORN = born;
        file.add();
        positions.push_back(file.position(file.key(RANKKEY)));
    }
    file.set(file.key(RANKKEY));
    std::vector<int32_t> order;
    // The seven records of the fixture are in RANKKEY too and are left out by their numbers.
    for (int32_t n : walk(true))
        if (n >= 100) order.push_back(n);
    // The lowest rank, -32768, comes first. Among the three with rank -5 the date decides and then
    // the amount: date 0, then -2.50 before 1.00.
    EXPECT_EQ(order, (std::vector<int32_t>{105, 100, 101, 102, 103, 104}));
    for (std::size_t i = 0; i < positions.size(); ++i) {
        file.reset(file.key(RANKKEY), positions[i]);
        // After a reset to a record's position, previous reads that record itself, not the one
        // before it.
        file.previous();
        EXPECT_EQ(rec.NO, int32_t(100 + i));
    }
    std::vector<std::string> sorted = positions;
    // The position strings compared byte by byte fall in the same order as the keys, negative
    // values included, so they can be sorted without knowing the key's fields.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{positions[5], positions[0], positions[1], positions[2],
                                                positions[3], positions[4]}));
}

TEST_F(WalkTest, ReadsPastEitherEndKeepFailingAndAChangeOfDirectionTurnsAround) {
    file.set(file.key(NAMEKEY));
    EXPECT_EQ(walk(true).size(), 7u);
    // A read past the end fails again each time and leaves the place at the last record read.
    file.next();
    EXPECT_EQ(rt::error_code(), rt::NoRecord);
    file.previous();  // the last record read was the last one; previous goes before it
    EXPECT_EQ(rec.NO, 6);
    file.previous();
    EXPECT_EQ(rec.NO, 4);
    // The last record read was 4, so turning around gives 6, the one after it, and not 4 once
    // more.
    file.next();
    EXPECT_EQ(rec.NO, 6);
}

TEST_F(WalkTest, AReadWithoutPositioningFails) {
    // An open file has no place to read from until set, set_end, set_at, reset or set_physical
    // gives it one. The error is the same as at the end of a walk.
    file.next();
    EXPECT_EQ(rt::error_code(), rt::NoRecord);
}

// A walk keeps returning every remaining record in order while records are added, deleted,
// changed and read directly between its reads; a walk through a row test every remaining record
// that the test passes.
class BusyWalk : public FileTest, public ::testing::WithParamInterface<std::tuple<bool, bool, bool>> {};

TEST_P(BusyWalk, ReturnsEveryRemainingRecordInOrder) {
    auto [threaded, forward, tested] = GetParam();
    create_open();
    // The seed is fixed, so a failure comes back with the same read number.
    std::mt19937 rng(7);
    const char* names[] = {"ADAMS", "adams", "BAKER", "Baker", "COOK", "DAVIS", "Evans", "evans"};
    const char* firsts[] = {"", "A", "b", "C"};
    // The model: key (case-blind name, first, rowid) of every record in the file.
    using K = std::tuple<std::string, std::string, int32_t>;
    // Tuples compare by name, then first name, then rowid. That is the order of NAMEKEY with its
    // duplicates in the order of adding, so the model needs no sorting of its own.
    std::map<int32_t, K> model;
    int next_no = 1;
    auto key_of = [](const char* n, const char* f, int32_t p) { return K{rt::upper(n), rt::upper(f), p}; };
    auto add_random = [&] {
        const char* n = names[rng() % 8];
        const char* f = firsts[rng() % 4];
        int32_t p = add(next_no++, n, f);
        model[p] = key_of(n, f, p);
    };
    for (int i = 0; i < 120; ++i) add_random();
    // Names starting with B or E fail the test.
    auto passes = [](std::string_view name) { return name[0] != 'B' && name[0] != 'E'; };
    // Fields are counted from 0 as they stand in the record: NO, FLAG, RANK, NAME, so 3 is NAME.
    // The name is put in capitals first because passes looks for capital letters only.
    rt::RowTest test{{3}, [&](const rt::Row& r) { return passes(rt::upper(r.text(3))); }};

    auto body = [&] {
        if (tested) file.test_rows(&test);
        file.set(file.key(NAMEKEY));
        bool started = false;
        K last;
        int reads = 0;
        for (;;) {
            forward ? file.next() : file.previous();
            // The expected record: the first in the model beyond the last one read.
            std::optional<K> want;
            // A plain search through all records for the nearest key beyond the last one read. For
            // the first read that is the smallest key going forward and the largest going
            // backward.
            for (auto& [p, k] : model) {
                if (tested && !passes(std::get<0>(k))) continue;
                bool beyond = !started || (forward ? k > last : k < last);
                if (beyond && (!want || (forward ? k < *want : k > *want))) want = k;
            }
            if (!want) {
                EXPECT_EQ(rt::error_code(), rt::NoRecord);
                break;
            }
            ASSERT_EQ(rt::error_code(), 0) << "read " << reads;
            ASSERT_EQ(file.pointer(), std::get<2>(*want)) << "read " << reads;
            started = true;
            // This keeps the key as it was when read. If the record's name is changed or the
            // record deleted afterwards, the walk still goes on from the old key, and a record
            // moved ahead of it is returned again.
            last = *want;
            ++reads;
            // Between reads: some adds, deletes (the record just read among them), changes of
            // a record's key, and direct reads, none of which may move the walk.
            Person kept = rec;
            switch (rng() % 5) {
                case 0:
                    add_random();
                    break;
                case 1: {
                    // The model cannot be empty here, since the record just read is still in it.
                    auto it = std::next(model.begin(), long(rng() % model.size()));
                    file.get(it->first);
                    file.erase();
                    ASSERT_EQ(rt::error_code(), 0);
                    model.erase(it);
                    break;
                }
                case 2:
                    // Deletes the very record the walk stands on, so the walk cannot depend on
                    // that record being there for its next step.
                    file.get(std::get<2>(last));
                    file.erase();
                    model.erase(std::get<2>(last));
                    break;
                case 3: {
                    auto it = std::next(model.begin(), long(rng() % model.size()));
                    file.get(it->first);
                    const char* n = names[rng() % 8];
                    rec.NAME = n;
                    // A changed name moves the record to another place in the key, perhaps from
                    // behind the walk to before it or the other way. The rowid stays, so the model
                    // changes the key under the same entry.
                    file.put();
                    ASSERT_EQ(rt::error_code(), 0);
                    it->second = key_of(n, rec.FIRST.str().c_str(), it->first);
                    break;
                }
                case 4:
                    // The number may be 0 or belong to a deleted record. A direct read that finds
                    // nothing must leave the walk alone just as one that succeeds does.
                    rec.NO = int32_t(rng() % next_no);
                    file.get(file.key(NOKEY));
                    break;
            }
            rec = kept;
            if (model.empty()) break;
        }
        // Guards against a run too short to prove anything. Four of the eight names pass the row
        // test, so about half as many reads are asked for with it.
        EXPECT_GT(reads, tested ? 30 : 60);
    };
    if (threaded)
        on_window_thread(body);
    else
        body();
}

// Eight runs, one for each mix of the three switches. The function at the end puts the name
// together from them, such as OnAWindowThreadForwardThroughARowTest.
INSTANTIATE_TEST_SUITE_P(FileTest, BusyWalk,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "OnAWindowThread" : "OutsideAny") +
                                    (std::get<1>(info.param) ? "Forward" : "Backward") +
                                    (std::get<2>(info.param) ? "ThroughARowTest" : "");
                         });

// ---- Direct access ------------------------------------------------------------------------------

TEST_F(WalkTest, GetByKeyFindsTheFirstDuplicateAndMissingRecordsAreNotFound) {
    // Records 1, 4 and 6 all match without regard to case, and the one added first is returned.
    rec.NAME = "SMITH";
    rec.FIRST = "BOB";
    file.get(file.key(NAMEKEY));
    EXPECT_EQ(rt::error_code(), 0);
    EXPECT_EQ(rec.NO, 1);
    rec.NAME = "Nobody";
    file.get(file.key(NAMEKEY));
    EXPECT_EQ(rt::error_code(), rt::RecordNotFound);
    EXPECT_EQ(rec.NAME, "Nobody");  // the buffer stays as it was
    file.get(int32_t(999));
    EXPECT_EQ(rt::error_code(), rt::RecordNotFound);
}

TEST_F(WalkTest, DirectReadsDoNotMoveTheWalk) {
    file.set(file.key(NAMEKEY));
    file.next();
    file.next();
    ASSERT_EQ(rec.NO, 5);
    file.get(ptr[7]);
    // One direct read by pointer and one by key, both to records far from the walk's place. The
    // current record becomes 1, but next goes on from 5 to 3.
    rec.NO = 1;
    file.get(file.key(NOKEY));
    EXPECT_EQ(file.pointer(), ptr[1]);
    file.next();
    EXPECT_EQ(rec.NO, 3);
}

TEST_F(WalkTest, RewriteAndDeleteWorkOnTheCurrentRecordOnly) {
    file.get(ptr[3]);
    rec.FIRST = "Anne";
    // After put the record is still the current one, so erase can follow without another read.
    // After erase there is none: the pointer is 0, and a second erase or a put is refused with
    // NoRecord.
    file.put();
    EXPECT_EQ(rt::error_code(), 0);
    file.erase();
    EXPECT_EQ(rt::error_code(), 0);
    EXPECT_EQ(file.pointer(), 0);
    file.erase();
    EXPECT_EQ(rt::error_code(), rt::NoRecord);
    file.put();
    EXPECT_EQ(rt::error_code(), rt::NoRecord);
    EXPECT_EQ(file.records(), 6);
    Raw raw;
    EXPECT_EQ(raw.text("SELECT count(*) FROM PERSON WHERE NO = 3"), "0");
}

TEST_F(WalkTest, ARecordDeletedElsewhereCannotBeRewrittenOrDeleted) {
    file.get(ptr[3]);
    Raw raw;
    // The record is deleted through another connection, so this file still takes it for the
    // current one. put and erase find out only when they reach the table, hence RecordNotFound and
    // not NoRecord. The count of 6 shows that put did not add the record again.
    raw.exec("DELETE FROM PERSON WHERE NO = 3");
    file.put();
    EXPECT_EQ(rt::error_code(), rt::RecordNotFound);
    file.erase();
    EXPECT_EQ(rt::error_code(), rt::RecordNotFound);
    EXPECT_EQ(raw.text("SELECT count(*) FROM PERSON"), "6");
}

TEST_F(WalkTest, DuplicateKeysAreRefusedAndTestedBeforehand) {
    // Number 5 already belongs to Jones, so the test beforehand and the add itself must agree.
    fill(5, "Other");
    EXPECT_TRUE(file.duplicate(file.key(NOKEY)));
    EXPECT_FALSE(file.duplicate(file.key(NAMEKEY)));  // duplicates allowed there
    file.add();
    EXPECT_EQ(rt::error_code(), rt::DuplicateKey);
    EXPECT_EQ(file.records(), 7);
    file.get(ptr[5]);
    EXPECT_FALSE(file.duplicate(file.key(NOKEY)));  // its own entry does not count
    // The current record is still 5, and the number 6 belongs to another one, so now it counts as
    // a duplicate.
    rec.NO = 6;
    EXPECT_TRUE(file.duplicate(file.key(NOKEY)));
    file.put();
    EXPECT_EQ(rt::error_code(), rt::DuplicateKey);
    // Clears the DuplicateKey left by put, to show that duplicate sets no error when it finds
    // nothing.
    rt::set_error(0);
    rec.NO = 50;
    EXPECT_FALSE(file.duplicate(file.key(NOKEY)));
    EXPECT_EQ(rt::error_code(), 0);
}

TEST_F(WalkTest, RecordPointersAreNeverReused) {
    // The record with the highest pointer is deleted, since that is the one whose number SQLite
    // would give out again without AUTOINCREMENT.
    file.get(ptr[7]);
    file.erase();
    int32_t p = add(8, "New");
    EXPECT_GT(p, ptr[7]);
    file.close();
    // The same again after reopening: the highest number ever given is kept in the file, not in
    // the open connection.
    file.open();
    file.get(p);
    file.erase();
    EXPECT_GT(add(9, "Newer"), p);
}

// ---- Empty, locks, batches and transactions -----------------------------------------------------

TEST_F(WalkTest, EmptyRemovesEveryRecord) {
    file.empty();
    EXPECT_EQ(rt::error_code(), 0);
    EXPECT_EQ(file.records(), 0);
    file.set(file.key(NAMEKEY));
    file.next();
    EXPECT_EQ(rt::error_code(), rt::NoRecord);
    // Emptying the file does not start the pointers again from 1.
    EXPECT_GT(add(8, "After"), ptr[7]);
}

TEST_F(FileTest, SecureDeleteZeroesEmptiedRecordsUnlessTheFileSaysOtherwise) {
    if (on_server()) GTEST_SKIP() << "it reads the SQLite file's bytes";
    for (bool secure : {true, false}) {
        SCOPED_TRACE(secure);
        std::filesystem::remove("PERSON");
        // A copy of the definition, so that the fixture's own stays as it is. The file made from
        // it shares the fixture's record and memo buffers, which is why fill works for it.
        rt::FileDef def = person_def;
        def.secure_delete = secure;
        rt::File f(def, &rec, memo.b, rt::text_var(name_, sizeof name_));
        f.create();
        f.open();
        fill(1, "NEEDLEINHAY");
        f.add();
        // The first close brings the record into PERSON itself, so that emptying has bytes there
        // to zero or to leave.
        f.close();
        f.open();
        f.empty();
        f.close();  // the last connection to close folds the log into the file
        // One line for both cases: with secure_delete the name must be gone from the file, and
        // without it the name must still be found.
        EXPECT_EQ(FileBytes("PERSON").find("NEEDLEINHAY") == std::string::npos, secure);
    }
}

TEST_F(WalkTest, RollbackUndoesAndCommitKeeps) {
    // One of each kind of change goes into the transaction, an add, a delete and a rewrite, and
    // all three must be undone.
    rt::logout(1, {&file});
    ASSERT_EQ(rt::error_code(), 0);
    add(8, "Gone");
    file.get(ptr[1]);
    file.erase();
    file.get(ptr[2]);
    rec.NAME = "Changed";
    file.put();
    rt::rollback();
    EXPECT_EQ(rt::error_code(), 0);
    Raw raw;
    EXPECT_EQ(raw.rows("SELECT NO, NAME FROM PERSON WHERE NO IN (1, 2, 8) ORDER BY NO"), "1|smith;2|Adams;");
    // Number 8 is free again after the rollback, so the same add succeeds and this time is kept.
    rt::logout(1, {&file});
    add(8, "Kept");
    rt::commit();
    EXPECT_EQ(rt::error_code(), 0);
    EXPECT_EQ(raw.text("SELECT NAME FROM PERSON WHERE NO = 8"), "Kept");
}

TEST_F(WalkTest, TransactionsDoNotNestAndEndingNoneIsAnError) {
    rt::commit();
    EXPECT_EQ(rt::error_code(), rt::NoTransaction);
    rt::rollback();
    EXPECT_EQ(rt::error_code(), rt::NoTransaction);
    rt::logout(1, {&file});
    // The second logout is refused but does not end the first transaction, so the commit after it
    // still finds one.
    rt::logout(1, {&file});
    EXPECT_EQ(rt::error_code(), rt::TransactionActive);
    rt::commit();
    EXPECT_EQ(rt::error_code(), 0);
}

TEST_F(WalkTest, LockAndBatchNestWithEachOtherAndWithATransaction) {
    // A transaction inside a batch inside a lock. Rolling back undoes only 9, which was added
    // within the transaction. 8 stays with the batch around it, and 10 is added while the lock is
    // still held.
    file.lock(1);
    file.stream();
    add(8, "Batched");
    rt::logout(1, {&file});
    add(9, "Undone");
    rt::rollback();
    file.flush();
    add(10, "Locked");
    file.unlock();
    EXPECT_EQ(rt::error_code(), 0);
    file.unlock();  // once more does nothing
    EXPECT_EQ(rt::error_code(), 0);
    Raw raw;
    EXPECT_EQ(raw.rows("SELECT NO FROM PERSON WHERE NO > 7 ORDER BY NO"), "8;10;");
}

TEST_F(WalkTest, ClosingInsideATransactionUndoesItButKeepsABatch) {
    file.stream();
    add(8, "Batched");
    rt::logout(1, {&file});
    add(9, "Undone");
    // The close undoes the transaction's 9 and keeps 8, which was added to the batch before it
    // began.
    file.close();
    // The transaction has lost its only file but still has to be ended. This commit returns 0 and
    // not NoTransaction.
    rt::commit();
    EXPECT_EQ(rt::error_code(), 0);
    Raw raw;
    EXPECT_EQ(raw.rows("SELECT NO FROM PERSON WHERE NO > 7 ORDER BY NO"), "8;");
}

// ---- Window threads -----------------------------------------------------------------------------

TEST_F(WalkTest, EachWindowThreadKeepsItsOwnBufferCurrentRecordAndPlace) {
    // The main context reads a record first; the threads start from its state.
    file.set(file.key(NAMEKEY));
    // This leaves the main context at Adams. Both threads start from there, and the last two lines
    // of the test check that it has not moved.
    file.next();
    ASSERT_EQ(rec.NO, 2);
    bool first_waiting = false, go = false, first_done = false, second_done = false;
    rt::ThreadId first = rt::start(
        [&] {
            EXPECT_EQ(rec.NO, 2);  // inherited
            file.next();
            EXPECT_EQ(rec.NO, 5);
            first_waiting = true;
            wait_for(go);
            EXPECT_EQ(rec.NO, 5);  // the other thread's reads did not reach this buffer
            EXPECT_EQ(file.pointer(), ptr[5]);
            file.next();
            EXPECT_EQ(rec.NO, 3);
            first_done = true;
        },
        0);
    ASSERT_TRUE(rt::sched::run_until([&] { return first_waiting; }, 5000));
    EXPECT_EQ(rec.NO, 2);  // back in the main context, its own state again
    rt::start(
        [&] {
            // This thread goes to the other end of the key and then reads 1 directly, so any
            // sharing of place, buffer or current record would show in the first thread, which
            // waits at 5.
            file.set_end(file.key(NAMEKEY));
            file.previous();
            EXPECT_EQ(rec.NO, 7);
            file.get(ptr[1]);
            // The flag is set before the wake, since the first thread waits for it.
            go = true;
            rt::sched::wake(first);
            second_done = true;
        },
        0);
    ASSERT_TRUE(rt::sched::run_until([&] { return first_done && second_done; }, 5000));
    EXPECT_EQ(rec.NO, 2);
    // The main context goes on from its own last read, 2, although the threads have read 3, 5, 7
    // and 1 meanwhile.
    file.next();
    EXPECT_EQ(rec.NO, 5);
}

TEST_F(WalkTest, AWaitingThreadHoldsNoSnapshotAndSeesOtherStationsWork) {
    if (on_server()) GTEST_SKIP() << "the snapshot is SQLite's WAL";
    Raw raw;
    bool go = false, done = false;
    // Not a result that the test accepts, so a checkpoint that was never run fails the last check.
    int checkpoint = -1;
    rt::ThreadId t = rt::start(
        [&] {
            file.set(file.key(NAMEKEY));
            file.next();
            file.get(ptr[1]);  // a direct read inside the same turn's read transaction
            EXPECT_EQ(rec.NO, 1);
            // Another station writes while this thread waits, from the event loop itself, so
            // that no other window thread runs in between.
            QTimer::singleShot(0, [&] {
                ASSERT_EQ(raw.exec("INSERT INTO PERSON(NO, NAME, FIRST) VALUES(20, 'Baker', '')"), SQLITE_OK);
                // A reader that kept its snapshot would make a truncating checkpoint busy.
                checkpoint =
                    sqlite3_wal_checkpoint_v2(raw.db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
                // The insert and the checkpoint are done before the thread is let go, so its next
                // read takes place after both.
                go = true;
                rt::sched::wake(t);
            });
            wait_for(go);
            file.next();  // continues after Adams: the record added meanwhile comes first
            EXPECT_EQ(rec.NO, 20);
            done = true;
        },
        0);
    ASSERT_TRUE(rt::sched::run_until([&] { return done; }, 5000));
    EXPECT_EQ(checkpoint, SQLITE_OK);
}

}  // namespace

// ---- Identity and named texts --------------------------------------------------------------------

namespace {

// Every create stamps an identity of its own, which stays with the file and its copies; a file
// made anew has another. A file made before files had one has none until it is set.
TEST_F(FileTest, EveryFileMadeHasAnIdentityOfItsOwn) {
    // The copy is made of the one file that holds the whole database.
    if (on_server()) GTEST_SKIP() << "the copy is one of the SQLite file";
    create_open();
    std::string first = file.identity();
    // 32 lower-case hex digits, kept in the file's own FILEINFO table under the name IDENTITY.
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(Raw().text("SELECT VALUE FROM FILEINFO WHERE NAME = 'IDENTITY'"), first);
    file.close();
    // The file is closed before it is copied, so that what is still in the log is in PERSON and
    // the copy is complete.
    std::filesystem::copy_file("PERSON", "COPY");
    file.open();
    EXPECT_EQ(file.identity(), first);
    file.close();
    std::filesystem::remove("PERSON");
    create_open();
    EXPECT_NE(file.identity(), first);
    // The identity is part of the contents, so the copy keeps the old one although the file it was
    // made from is gone.
    EXPECT_EQ(Raw("COPY").text("SELECT VALUE FROM FILEINFO WHERE NAME = 'IDENTITY'"), first);
}

TEST_F(FileTest, NamedTextsAreKeptBesideTheRecords) {
    create_open();
    file.close();
    // The connection is a temporary and ends with this statement, before the file is opened again.
    Raw().exec("DROP TABLE FILEINFO");  // as files were made before
    file.open();
    // A file without the table opens normally, and its identity is empty without an error.
    EXPECT_EQ(file.identity(), "");
    EXPECT_EQ(rt::error_code(), 0);
    // The first set_info has to make the missing table. The second replaces the text under the
    // same name, and the single row read below shows that no second one is added.
    file.set_info("OWNER", "first");
    file.set_info("OWNER", "second");
    EXPECT_EQ(rt::error_code(), 0) << rt::error_text();
    EXPECT_EQ(file.info("OWNER"), "second");
    EXPECT_EQ(file.info("NOTHING"), "");
    file.close();
    // No IDENTITY row has appeared: opening the file and setting another text do not give it one.
    EXPECT_EQ(Raw().rows("SELECT NAME, VALUE FROM FILEINFO"), "OWNER|second;");
    file.open(0x40);
    // A refused change leaves the kept text as it was, and it can still be read in this mode.
    file.set_info("OWNER", "third");  // read only
    EXPECT_EQ(rt::error_code(), rt::AccessDenied);
    EXPECT_EQ(file.info("OWNER"), "second");
}

}  // namespace
