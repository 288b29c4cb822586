// A small data file for the file-service tests, a fresh working directory per test, and a plain
// SQLite connection to look at what the services wrote.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/core/scheduler.h"
#include "runtime/core/threads.h"
#include "runtime/file/file.h"
#include "tests/scratch_dir.h"
#include "tests/sql_peek.h"

#pragma pack(push, 1)
struct Person {
    int32_t NO;
    uint8_t FLAG;
    int16_t RANK;
    rt::Str<12> NAME;
    rt::Str<8> FIRST;
    rt::Decimal<6, 2> AMOUNT;
    rt::Decimal<4, 0> CODE;
    int32_t BORN;
};
#pragma pack(pop)
static_assert(sizeof(Person) == 41);

inline const rt::FileDef person_def{
    "PERSON",
    "PER",
    sizeof(Person),
    {
        {"NO", rt::Type::Long, offsetof(Person, NO), 4},
        {"FLAG", rt::Type::Byte, offsetof(Person, FLAG), 1},
        {"RANK", rt::Type::Short, offsetof(Person, RANK), 2},
        {"NAME", rt::Type::String, offsetof(Person, NAME), 12},
        {"FIRST", rt::Type::String, offsetof(Person, FIRST), 8},
        {"AMOUNT", rt::Type::Decimal, offsetof(Person, AMOUNT), 6, 2},
        {"CODE", rt::Type::Decimal, offsetof(Person, CODE), 4, 0},
        {"BORN", rt::Type::Date, offsetof(Person, BORN), 4},
    },
    {
        {"NOKEY", {0}, true, false},
        {"NAMEKEY", {3, 4}, false, true},
        {"RANKKEY", {2, 7, 5}, false, false},
    },
    "NOTES",
    40,
};

enum { NOKEY, NAMEKEY, RANKKEY };

// A working directory of its own, removed afterwards.
class FileTest : public ::testing::Test {
  protected:
    ScratchDir scratch_;

    // A fresh, empty file named PERSON, open.
    void create_open() {
        file.create();
        ASSERT_EQ(rt::error_code(), 0) << rt::error_text();
        file.open();
        ASSERT_EQ(rt::error_code(), 0) << rt::error_text();
    }

    void fill(int32_t no, std::string_view name, std::string_view first = "", int64_t amount = 0) {
        std::memset(&rec, 0, sizeof rec);
        rec.NO = no;
        rec.NAME = name;
        rec.FIRST = first;
        rec.AMOUNT.set(amount);
        rec.CODE.set(0);
        memo.clear();
    }

    int32_t add(int32_t no, std::string_view name, std::string_view first = "", int64_t amount = 0) {
        fill(no, name, first, amount);
        file.add();
        EXPECT_EQ(rt::error_code(), 0) << rt::error_text();
        return file.pointer();
    }

    // The numbers of the records a walk returns until it ends.
    std::vector<int32_t> walk(bool forward) {
        std::vector<int32_t> out;
        for (;;) {
            forward ? file.next() : file.previous();
            if (rt::error_code() != 0) break;
            out.push_back(rec.NO);
        }
        EXPECT_EQ(rt::error_code(), rt::NoRecord);
        return out;
    }

    Person rec{};
    rt::Str<40> memo{};
    char name_[6] = {'P', 'E', 'R', 'S', 'O', 'N'};
    rt::File file{person_def, &rec, memo.b, rt::text_var(name_, sizeof name_)};
};

// Another station: a file object with its own buffers, and so its own connection.
struct Other {
    Person rec{};
    rt::Str<40> memo{};
    char name[6] = {'P', 'E', 'R', 'S', 'O', 'N'};
    rt::File file{person_def, &rec, memo.b, rt::text_var(name, sizeof name)};
};

// Another connection to the same database, as any SQLite tool would open it.
struct Raw : SqlPeek {
    explicit Raw(const char* path = "PERSON") : SqlPeek(path) {}
};

// Runs body on a window thread of its own until it ends.
inline void on_window_thread(const std::function<void()>& body) {
    bool done = false;
    rt::start(
        [&] {
            body();
            done = true;
        },
        0);
    ASSERT_TRUE(rt::sched::run_until([&] { return done; }, 20000));
}

// Waits on a window thread until `flag` is set by someone who then wakes it.
inline void wait_for(const bool& flag) {
    while (!flag) rt::sched::park();
}
