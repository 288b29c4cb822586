// Sequential reads through a row test: the records a tested walk returns, what the test sees of a
// record, the count of records tested, early passes at a bound, filters, reads of pointers alone,
// and the test as a window thread's own. Walks that write between reads, and other stations, are in
// file_test.cpp and file_station_test.cpp.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "file_fixture.h"

namespace {

// Each name's value is the index of that field in person_def.fields, so the order must stay that
// of the definition. Row tests and filters name fields by these numbers, and one test below
// indexes person_def.fields with them.
enum { NO, FLAG, RANK, NAME, FIRST, AMOUNT, CODE, BORN };

// Fills the file with 45 records whose names, first names and amounts repeat at different rhythms,
// so a walk meets equal keys and a test on two fields rejects records for either reason. Most
// tests first learn the wanted result from a plain walk, or know it from the numbering, then walk
// again with a row test set.
class RowTestWalk : public FileTest {
  protected:
    void SetUp() override {
        FileTest::SetUp();
        create_open();
        const char* names[] = {"adams", "Baker", "COOK", "Davis", "evans", "Smith", "SMITH", "smith", "Zorn"};
        for (int no = 1; no <= 45; ++no) {
            // 7 and 9 share no factor, so nine records in a row take nine different names and 45
            // records hold each name five times: 1 is smith, 2 Smith, 3 Davis. The amounts run
            // from -2100 to 2100 in steps of 1050, and those of numbers ending in 3, 4, 8 or 9 are
            // above 0.
            fill(no, names[(no * 7) % 9], no % 4 ? "bob" : "Ann", (no % 5 - 2) * 1050);
            // Set after fill, which zeroes the whole record. The date differs in each record.
            rec.BORN = 2451545 + no;
            file.add();
        }
    }

    // The test every case uses: names before N, amounts above 0.
    static bool passes(std::string_view name, double amount) {
        // The emptiness check must come first, as name[0] needs a character. The first letter is
        // compared in upper case, so adams and Baker both pass while smith does not.
        return !name.empty() && rt::upper(name[0]) < 'N' && amount > 0;
    }
    // The list names the fields the function reads. It calls the same passes as the plain walk
    // does on the buffer, so a difference between the two walks comes from the reading and not
    // from the condition.
    rt::RowTest by_name_and_amount{{NAME, AMOUNT},
                                   [](const rt::Row& r) { return passes(r.text(NAME), r.number(AMOUNT)); }};

    // The records a walk returns until it ends, and with `kept` only those the C++ side keeps.
    std::vector<int32_t> walk_keeping(bool forward, const std::function<bool()>& kept) {
        std::vector<int32_t> out;
        for (;;) {
            forward ? file.next() : file.previous();
            if (rt::error_code() != 0) break;
            // Asked after a successful read, when the buffers hold the record, so kept can look at
            // rec directly.
            if (kept()) out.push_back(rec.NO);
        }
        // The loop stops at any error, so this tells the end of the walk from a read that failed.
        EXPECT_EQ(rt::error_code(), rt::NoRecord);
        return out;
    }
};

TEST_F(RowTestWalk, ReturnsWhatAPlainWalkWouldKeepAndTestsEveryRecordItReads) {
    struct Case {
        const char* what;
        std::function<void()> position;
    };
    // The inner function takes name by value because it runs after at has returned. FIRST is the
    // second field of NAMEKEY and would otherwise still hold what the last walk read, which would
    // move the starting place.
    auto at = [&](const char* name) {
        return [&, name] {
            rec.NAME = name;
            rec.FIRST.clear();
            file.set_at(file.key(NAMEKEY));
        };
    };
    // Goes through a saved position, which can name one record among equals. Record 17 is COOK
    // with first name bob, as are 26 and 35, so key values alone would not tell where to start.
    auto at_record = [&](int32_t pointer, int key) {
        return [&, pointer, key] {
            file.get(pointer);
            std::string pos = file.position(file.key(key));
            file.reset(file.key(key), pos);
        };
    };
    const Case cases[] = {
        {"name key from the start", [&] { file.set(file.key(NAMEKEY)); }},
        {"name key from the end", [&] { file.set_end(file.key(NAMEKEY)); }},
        {"name key at a value", at("DAVIS")},
        {"name key at a record among duplicates", at_record(17, NAMEKEY)},
        {"number key from the start", [&] { file.set(file.key(NOKEY)); }},
        {"number key at a record", at_record(20, NOKEY)},
        {"record order", [&] { file.set_physical(); }},
    };
    for (const Case& c : cases) {
        for (bool forward : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (forward ? " / next" : " / previous"));
            // Takes off the test of the round before; otherwise both plain walks would already be
            // filtered and the comparison would prove nothing.
            file.test_rows(nullptr);
            c.position();
            std::vector<int32_t> all = walk_keeping(forward, [] { return true; });
            // Each walk runs to its end, so the position is set again before the next one.
            c.position();
            std::vector<int32_t> want =
                walk_keeping(forward, [&] { return passes(rec.NAME.clipped(), rec.AMOUNT.real()); });
            // A walk may read nothing at all, such as previous from the start of a key. Where it
            // does read records, some must pass, or two empty lists would count as agreement.
            if (!all.empty()) {
                ASSERT_FALSE(want.empty());
            }
            file.test_rows(&by_name_and_amount);
            c.position();
            EXPECT_EQ(walk_keeping(forward, [] { return true; }), want);
            // The count covers the records the test rejected as well as those returned, so it
            // equals the length of the plain walk.
            EXPECT_EQ(file.rows_tested(), int64_t(all.size()));
        }
    }
}

TEST_F(RowTestWalk, TheTestSeesTheRecordAsTheBufferWouldHoldIt) {
    if (on_server()) GTEST_SKIP() << "the record is written by SQLite";
    Raw raw;
    // As other tools may store them: Latin-1 letters and beyond, texts longer than the field,
    // NULLs, more decimals than the field keeps, a number too large for its field.
    ASSERT_EQ(raw.exec("INSERT INTO PERSON(NO, FLAG, RANK, NAME, FIRST, AMOUNT, CODE, BORN, NOTES) VALUES "
                       "(100, 7, -3, 'Müller', 'Zoë Ann Long Name', 12.3456, 123456789, 2460000, 'ça va'),"
                       "(101, NULL, NULL, 'Łódź€', NULL, -0.5, -42, NULL, NULL),"
                       "(102, 300, 40000, '  lead', '', 999999999.99, 1e3, 0, 'x')"),
              SQLITE_OK);
    std::vector<int> fields{NO, FLAG, RANK, NAME, FIRST, AMOUNT, CODE, BORN, rt::Row::memo};
    std::vector<std::vector<std::string>> seen;
    // Notes the values the test is given and passes every record, so that each can be compared
    // with the buffers once next has returned it.
    rt::RowTest look{fields, [&](const rt::Row& r) {
                         std::vector<std::string> values;
                         for (int f : fields)
                             values.push_back(f == NAME || f == FIRST || f == rt::Row::memo
                                                  ? std::string(r.text(f))
                                                  : std::to_string(r.number(f)));
                         seen.push_back(values);
                         return true;
                     }};
    file.test_rows(&look);
    file.set_physical();
    for (file.next(); rt::error_code() == 0; file.next()) {
        // The pointers run from 1 without gaps here, so equal numbers mean each record was tested
        // once and none was tested ahead of being returned.
        ASSERT_EQ(seen.size(), std::size_t(file.pointer()));
        const std::vector<std::string>& got = seen.back();
        SCOPED_TRACE(rec.NO);
        std::size_t i = 0;
        for (int f : fields) {
            std::string want;
            if (f == rt::Row::memo)
                want = memo.clipped();
            else if (f == NAME || f == FIRST)
                want = rt::get_text(rt::field_var(&rec, person_def.fields[std::size_t(f)]));
            else {
                const rt::Field& d = person_def.fields[std::size_t(f)];
                // Rebuilds the number from the buffer's whole steps: 12.3456 in a field of two
                // places is held as 1235, and 1235 / 100 gives 12.35. Both sides go through
                // to_string, so they are compared as the same kind of text.
                want = std::to_string(double(rt::get_scaled(rt::field_var(&rec, d))) /
                                      double(rt::pow10(d.places)));
            }
            EXPECT_EQ(got[i++], want) << "field " << f;
        }
    }
    // 45 records from the set-up and the three inserted here. They come last in record order, at
    // indexes 45 to 47, and the check must precede those accesses.
    ASSERT_GE(seen.size(), 48u);
    EXPECT_EQ(seen[45][3], "M\xFCller");
    EXPECT_EQ(seen[45][4], "Zo\xEB Ann");  // cut to the field's 8 characters, then clipped
    // The literal is split because d is a hexadecimal digit: written together, the escape would
    // run on into it. Of the five letters only the second and third exist in Latin-1; the others
    // become question marks.
    EXPECT_EQ(seen[46][3],
              "?\xF3"
              "d??");
    EXPECT_EQ(seen[47][3], "  lead");
}

TEST_F(RowTestWalk, AnEarlyPassAtTheBoundEndsAKeyRangeAfterOneRecordBeyondIt) {
    // The caller's own test: the key's first field bounds the walk, the first name filters it.
    rt::RowTest smith_bob{{NAME, FIRST}, [](const rt::Row& r) {
                              // A record beyond SMITH passes on purpose. If the test rejected it,
                              // next would go on testing to the end of the file in search of
                              // another match, instead of returning so that the caller can stop.
                              return rt::upper(r.text(NAME)) != "SMITH" || rt::upper(r.text(FIRST)) == "BOB";
                          }};
    int32_t smiths = 0, bobs = 0;
    file.set(file.key(NAMEKEY));
    // Counts by a plain walk: 15 records are a Smith in some spelling, and 20, 24 and 28 of them
    // have Ann as first name, which leaves 12 bobs.
    for (file.next(); rt::error_code() == 0; file.next()) {
        bool smith = rt::upper(rec.NAME.clipped()) == "SMITH";
        smiths += smith;
        bobs += smith && rec.FIRST == "bob";
    }
    ASSERT_GT(bobs, 0);
    ASSERT_LT(bobs, smiths);
    rec.NAME = "smith";
    rec.FIRST.clear();
    file.set_at(file.key(NAMEKEY));
    file.test_rows(&smith_bob);
    int32_t found = 0;
    for (file.next(); rt::error_code() == 0; file.next()) {
        if (rt::upper(rec.NAME.clipped()) != "SMITH") break;  // left the range
        EXPECT_EQ(rec.FIRST, "bob");
        ++found;
    }
    EXPECT_EQ(found, bobs);
    // The 15 Smiths and the first Zorn: 16 records tested, though 12 were wanted.
    EXPECT_EQ(file.rows_tested(), smiths + 1);
}

TEST_F(RowTestWalk, ATestChangedOrClearedBetweenReadsGoesOnFromTheLastRecordReturned) {
    rt::RowTest even{{NO}, [](const rt::Row& r) { return int(r.number(NO)) % 2 == 0; }};
    // Lists other fields than the test before it, with NO in second place. The function still asks
    // for NO by its field number, not by its place in the list.
    rt::RowTest threes{{BORN, NO}, [](const rt::Row& r) { return int(r.number(NO)) % 3 == 0; }};
    file.set(file.key(NOKEY));
    file.test_rows(&even);
    std::vector<int32_t> got;
    for (int i = 0; i < 3; ++i) {
        file.next();
        got.push_back(rec.NO);
    }
    file.get(int32_t(7));  // a direct read ignores the test and leaves the walk where it was
    EXPECT_EQ(rt::error_code(), 0);
    EXPECT_EQ(rec.NO, 7);
    file.test_rows(&threes);
    EXPECT_EQ(file.rows_tested(), 0);
    file.next();
    got.push_back(rec.NO);
    file.next();
    got.push_back(rec.NO);
    EXPECT_EQ(file.rows_tested(), 6);  // 7 to 12
    // Backwards from 12 the test rejects 11 and 10 and passes 9. Without a test the walk then goes
    // on from 9 to 10 and 11.
    file.previous();
    got.push_back(rec.NO);
    file.test_rows(nullptr);
    file.next();
    got.push_back(rec.NO);
    file.next();
    got.push_back(rec.NO);
    EXPECT_EQ(got, (std::vector<int32_t>{2, 4, 6, 9, 12, 9, 10, 11}));
}

TEST_F(RowTestWalk, AnExceptionFromTheTestLeavesTheReadAndTheWalkGoesOnAfterwards) {
    bool thrown = false;
    rt::RowTest touchy{{NO}, [&](const rt::Row& r) {
                           if (int(r.number(NO)) == 5 && !thrown) {
                               // Set before the throw, so the second look at record 5 gets an
                               // answer.
                               thrown = true;
                               throw std::runtime_error("five");
                           }
                           return int(r.number(NO)) % 2 == 1;
                       }};
    file.test_rows(&touchy);
    file.set(file.key(NOKEY));
    file.next();
    file.next();
    EXPECT_EQ(rec.NO, 3);
    EXPECT_THROW(file.next(), std::runtime_error);
    // The walk's place is still record 3, the last one returned, so 4 and 5 are tested again and 5
    // is returned rather than skipped.
    file.next();
    EXPECT_EQ(rt::error_code(), 0);
    EXPECT_EQ(rec.NO, 5);
    file.next();
    EXPECT_EQ(rec.NO, 7);
}

TEST_F(RowTestWalk, EachWindowThreadHasItsOwnTestAndCountAndANewOneStartsWithNone) {
    rt::RowTest odd{{NO}, [](const rt::Row& r) { return int(r.number(NO)) % 2 == 1; }};
    rt::RowTest tens{{NO}, [](const rt::Row& r) { return int(r.number(NO)) % 10 == 0; }};
    file.test_rows(&odd);
    file.set(file.key(NOKEY));
    file.next();
    ASSERT_EQ(rec.NO, 1);
    bool go = false, started = false, done = false;
    rt::ThreadId other = rt::start(
        [&] {
            // This thread positions a walk of its own; the starter's stays at record 1, as its
            // next read below shows.
            file.set(file.key(NOKEY));
            file.next();
            file.next();
            EXPECT_EQ(rec.NO, 2);  // not the starter's test
            EXPECT_EQ(file.rows_tested(), 0);
            file.test_rows(&tens);
            started = true;
            wait_for(go);
            file.next();
            EXPECT_EQ(rec.NO, 10);
            // From record 2 the test sees 3 to 10, which makes eight.
            EXPECT_EQ(file.rows_tested(), 8);
            done = true;
        },
        0);
    ASSERT_TRUE(rt::sched::run_until([&] { return started; }, 5000));
    file.next();
    EXPECT_EQ(rec.NO, 3);
    // Record 1 from the first read, then 2 and 3. The other thread's reads add nothing to this
    // count.
    EXPECT_EQ(file.rows_tested(), 3);
    // The flag must be set before the wake: wait_for looks at it again on waking and parks once
    // more if it is still false.
    go = true;
    rt::sched::wake(other);
    ASSERT_TRUE(rt::sched::run_until([&] { return done; }, 5000));
    file.next();
    EXPECT_EQ(rec.NO, 5);
    EXPECT_EQ(file.rows_tested(), 5);
}

}  // namespace

// A filter keeps every record whose value, as the test reads it, meets it, whatever another tool
// stored there (a NULL or a text where a number belongs, a number the field cannot hold, one
// between two of its steps, a character beyond Latin-1, LIKE's wild cards), and drops plain values
// beyond it.
TEST_F(RowTestWalk, AFilterDropsOnlyRecordsTheTestWouldFail) {
    if (on_server())
        GTEST_SKIP() << "the filters run in SQLite's WHERE; the server's walk keeps every record";
    using K = rt::RowFilter::Kind;
    // stored is put into the UPDATE as SQL text, so it carries its own quotes and can be a NULL, a
    // blob or a number. kept tells whether the record must get past the filter to the test proper.
    struct Case {
        const char* column;
        const char* stored;
        int field;
        K kind;
        double number;
        const char* text;
        bool kept;
    };
    // A value is dropped when nothing it could be read as meets the bound. With steps of 0.01,
    // 999.996 rounds up to 1000.00 and must stay, while 999.98 cannot reach it. A RANK of -40000
    // is beyond 16 bits, so its stored value says nothing about what the test will read.
    const Case cases[] = {
        {"AMOUNT", "999.996", AMOUNT, K::AtLeast, 1000, "", true},  // reads as 1000.00
        {"AMOUNT", "999.98", AMOUNT, K::AtLeast, 1000, "", false},
        {"AMOUNT", "1000.004", AMOUNT, K::AtMost, 1000, "", true},
        {"AMOUNT", "1000.02", AMOUNT, K::AtMost, 1000, "", false},
        {"AMOUNT", "NULL", AMOUNT, K::AtMost, 5, "", true},  // reads as 0
        {"AMOUNT", "NULL", AMOUNT, K::AtLeast, -5, "", true},
        {"AMOUNT", "'12abc'", AMOUNT, K::AtMost, 100, "", true},  // reads as 12
        {"AMOUNT", "x'01'", AMOUNT, K::AtMost, 5, "", true},
        {"AMOUNT", "1e12", AMOUNT, K::AtMost, 5, "", true},  // more than it holds: reads as 0
        {"AMOUNT", "-1e12", AMOUNT, K::AtLeast, -5, "", true},
        {"AMOUNT", "-7", AMOUNT, K::AtLeast, -5, "", false},
        {"CODE", "-1e8", CODE, K::AtLeast, -5, "", true},
        {"BORN", "2451545.9", BORN, K::AtMost, 2451545, "", true},  // truncated
        {"BORN", "2451547", BORN, K::AtMost, 2451545, "", false},
        {"BORN", "5e9", BORN, K::AtMost, 2451545, "", true},
        {"FLAG", "300", FLAG, K::AtMost, 1, "", true},
        {"FLAG", "5", FLAG, K::AtLeast, 10, "", false},
        {"RANK", "-40000", RANK, K::AtLeast, -5, "", true},
        {"NAME", "'xSoNy'", NAME, K::Contains, 0, "SON  ", true},
        {"NAME", "'sxn'", NAME, K::Contains, 0, "SON", false},
        {"NAME", "123", NAME, K::Contains, 0, "23", true},
        {"NAME", "'S\u20acON'", NAME, K::Contains, 0, "S?O", true},  // read as S?ON
        {"NAME", "'abc'", NAME, K::Contains, 0, "B%", false},
        {"NAME", "'ab%c'", NAME, K::Contains, 0, "B%", true},
        {"NAME", "'axc'", NAME, K::Contains, 0, "A_C", false},
        {"NAME", "'a_c'", NAME, K::Contains, 0, "A_C", true},
        {"NAME", "'a\\c'", NAME, K::Contains, 0, "A\\C", true},
        {"NAME", "'abc'", NAME, K::Contains, 0, "A\\C", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " = " + c.stored + ", filter on " + c.text);
        ASSERT_EQ(
            Raw().exec(std::string("UPDATE PERSON SET ") + c.column + " = " + c.stored + " WHERE NO = 1"),
            SQLITE_OK);
        // Stays empty if neither function sees record 1, which then matches neither expected
        // answer.
        std::optional<bool> kept;
        auto seen = [&](bool test) {
            // Rejects every record, so a single next runs through the whole file and ends with
            // NoRecord.
            return [&, test](const rt::Row& r) {
                if (r.number(NO) == 1) kept = test;
                return false;
            };
        };
        // The first function gets the records that meet the filter, the second those the filter
        // drops, each with its own field list. Which of them sees record 1 tells what the filter
        // did.
        rt::RowTest filtered{
            {NO, c.field}, seen(true), {{c.kind, c.field, c.number, c.text}}, {NO}, seen(false)};
        file.test_rows(&filtered);
        file.set_physical();
        file.next();
        EXPECT_EQ(rt::error_code(), rt::NoRecord);
        // Dropped records count as tested too, so the number stays that of the whole file.
        EXPECT_EQ(file.rows_tested(), 45);
        EXPECT_EQ(kept, c.kept);
        // The test was handed over by address and ends with this round, so it is taken off first.
        file.test_rows(nullptr);
    }
}

// Reading the pointers of the records a test passes leaves the buffers alone and gives no record
// to rewrite or delete; the walk goes on in key order across the window thread's turns.
TEST_F(RowTestWalk, APointerOnlyWalkLeavesTheBufferAndGivesNoRecordToChange) {
    rt::RowTest smiths{{NAME}, [](const rt::Row& r) { return rt::upper(r.text(NAME)) == "SMITH"; }};
    smiths.pointers_only = true;
    std::vector<int32_t> want;
    file.set(file.key(NAMEKEY));
    for (file.next(); rt::error_code() == 0; file.next())
        if (rt::upper(rec.NAME.clipped()) == "SMITH") want.push_back(file.pointer());
    // Three spellings of five records each.
    ASSERT_EQ(want.size(), 15u);
    on_window_thread([&] {
        file.test_rows(&smiths);
        file.set(file.key(NAMEKEY));
        // A mark that any read into the buffer would overwrite. It is set after the walk is
        // positioned and checked once the walk has ended.
        rec.NAME = "kept";
        std::vector<int32_t> got;
        for (file.next(); rt::error_code() == 0; file.next()) {
            got.push_back(file.pointer());
            // Once is enough. The refusals leave NoRecord as the error code, but the next read
            // sets it anew before the loop looks at it.
            if (got.size() == 1) {
                file.put();
                EXPECT_EQ(rt::error_code(), rt::NoRecord);
                file.erase();
                EXPECT_EQ(rt::error_code(), rt::NoRecord);
                EXPECT_EQ(file.position(file.key(NAMEKEY)), "");
            }
            rt::yield_turn();  // the turn's end lets go of the statement: the walk seeks on
        }
        EXPECT_EQ(got, want);
        EXPECT_EQ(rec.NAME, "kept");
        // Done inside the window thread, since a test belongs to the thread that set it.
        file.test_rows(nullptr);
    });
    // Looks at the database itself: the refused erase removed nothing.
    EXPECT_EQ(Raw().text("SELECT count(*) FROM PERSON"), "45");
}
