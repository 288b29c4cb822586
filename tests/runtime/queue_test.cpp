// Queues: rows kept in memory, appended, inserted, read, rewritten, removed and found by their key
// fields.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/core/queue.h"
#include "runtime/file/file.h"

using namespace rt;

namespace {

// The code error_code() must hold after a get, get_by, put or remove that finds no row.
constexpr int EntryNotFound = 30;

// The fields take 6 + 2 + 4 bytes. With the amount right after the name, id starts at offset 8,
// where a 4-byte integer is aligned without a gap.
struct Row {
    Str<6> name;
    Decimal<2, 0> amount;
    int32_t id;
};
static_assert(sizeof(Row) == 12, "no padding, so rows compare bytewise");

// The queue reaches a key field through its offset and byte length here, so the table must change
// together with Row.
const std::vector<Field> row_fields = {
    {"NAME", Type::String, offsetof(Row, name), 6},
    {"AMOUNT", Type::Decimal, offsetof(Row, amount), 2},
    {"ID", Type::Long, offsetof(Row, id), 4},
};
// Positions in row_fields, counted from 0, as get_by takes them; they must follow the order of
// that table.
constexpr int NameField = 0, AmountField = 1, IdField = 2;

struct QueueTest : ::testing::Test {
    Row buf{};
    // The queue works on the address of buf, so buf is declared first and outlives it. Each test
    // gets a fresh fixture and so starts with an empty queue.
    Queue q{&buf, sizeof(Row), row_fields};

    // Sets every field, so nothing read earlier stays in the buffer and slips into the next row.
    void fill(std::string_view name, int64_t amount = 0, int32_t id = 0) {
        buf.name = name;
        buf.amount.set(amount);
        buf.id = id;
    }
    // Leaves the last name in the buffer and the last row current, which tests that call put or
    // remove next have to allow for.
    void add(std::initializer_list<std::string_view> names) {
        for (auto n : names) {
            fill(n);
            q.append();
        }
    }
    // The names of all rows, in order, read without touching the buffer or the current row.
    std::string names() const {
        std::string out;
        // Rows are numbered from 1, so an empty queue gives an empty string.
        for (int n = 1; n <= q.count(); ++n) {
            if (n > 1) out += ',';
            out += reinterpret_cast<const Row*>(q.row(n))->name.str();
        }
        return out;
    }
};

TEST_F(QueueTest, EmptyQueueHasNothingToReadWriteOrDelete) {
    EXPECT_EQ(q.count(), 0);
    EXPECT_EQ(q.pointer(), 0);
    EXPECT_EQ(q.row(1), nullptr);
    EXPECT_EQ(q.row(0), nullptr);
    // Values unlike a blank row, so the memcmp at the end would show a failed call that cleared or
    // overwrote the buffer.
    fill("KEEP", 7, 7);
    Row before = buf;
    EXPECT_FALSE(q.get(1));
    EXPECT_EQ(error_code(), EntryNotFound);
    EXPECT_FALSE(q.get_by(std::vector<int>{NameField}));
    EXPECT_EQ(error_code(), EntryNotFound);
    // The failed get_by left the same code. Without the reset, a put that returned false but set
    // no error would still pass; the same holds for remove below.
    set_error(0);
    EXPECT_FALSE(q.put());
    EXPECT_EQ(error_code(), EntryNotFound);
    set_error(0);
    EXPECT_FALSE(q.remove());
    EXPECT_EQ(error_code(), EntryNotFound);
    EXPECT_EQ(std::memcmp(&buf, &before, sizeof buf), 0);
    EXPECT_EQ(q.count(), 0);
}

TEST_F(QueueTest, AppendedRowsReadBackInOrder) {
    fill("ADAMS", 12, 1);
    q.append();
    EXPECT_EQ(q.pointer(), 1);
    fill("BAKER", -3, 2);
    q.append();
    EXPECT_EQ(q.pointer(), 2);
    // Blanks the buffer, so the values checked next can only have come from the queue.
    fill("", 0, 0);
    ASSERT_TRUE(q.get(1));
    EXPECT_EQ(error_code(), 0);
    EXPECT_EQ(buf.name.str(), "ADAMS");
    EXPECT_EQ(buf.amount.get(), 12);
    EXPECT_EQ(buf.id, 1);
    ASSERT_TRUE(q.get(2));
    EXPECT_EQ(buf.name.str(), "BAKER");
    EXPECT_EQ(buf.amount.get(), -3);
    EXPECT_EQ(q.pointer(), 2);
    EXPECT_EQ(q.row_size(), sizeof(Row));
    EXPECT_EQ(q.fields().size(), 3u);
}

TEST_F(QueueTest, InsertPlacesTheRowAndShiftsTheRest) {
    struct Case {
        int n;
        const char* order;
        int pointer;
    };
    // Positions outside the queue are brought to the nearest end: with three rows, 99 adds X as
    // row 4, while 0 and -3 put it in as row 1. The pointer is the place X really took, not the
    // number asked for.
    const Case cases[] = {
        {1, "X,A,B,C", 1},  {2, "A,X,B,C", 2}, {3, "A,B,X,C", 3},  {4, "A,B,C,X", 4},
        {99, "A,B,C,X", 4}, {0, "X,A,B,C", 1}, {-3, "X,A,B,C", 1},
    };
    for (const Case& c : cases) {
        // Each case starts again from the same three rows, since the insert before it changed
        // them.
        q.free();
        add({"A", "B", "C"});
        fill("X");
        q.insert(c.n);
        EXPECT_EQ(names(), c.order) << c.n;
        EXPECT_EQ(q.pointer(), c.pointer) << c.n;
        ASSERT_TRUE(q.get(c.pointer));
        EXPECT_EQ(buf.name.str(), "X");
    }
}

TEST_F(QueueTest, InsertIntoAnEmptyQueue) {
    fill("ONLY");
    q.insert(1);
    EXPECT_EQ(names(), "ONLY");
    q.free();
    fill("ONLY");
    // Position 5 of an empty queue comes down to row 1.
    q.insert(5);
    EXPECT_EQ(names(), "ONLY");
    EXPECT_EQ(q.pointer(), 1);
}

TEST_F(QueueTest, GetOutOfRangeFailsAndLeavesNoCurrentRow) {
    add({"A", "B", "C"});
    for (int n : {0, -1, 4, 1000}) {
        // Makes row 2 current again in each round, so a pointer of 0 afterwards is the work of the
        // failed get and not left from the round before.
        ASSERT_TRUE(q.get(2));
        fill("NEW");
        EXPECT_FALSE(q.get(n)) << n;
        EXPECT_EQ(error_code(), EntryNotFound);
        EXPECT_EQ(buf.name.str(), "NEW") << "the buffer is kept";
        EXPECT_EQ(q.pointer(), 0);
        // Nothing is left current for a rewrite to land on by mistake.
        EXPECT_FALSE(q.put());
        EXPECT_EQ(names(), "A,B,C");
    }
}

TEST_F(QueueTest, PutRewritesTheCurrentRowOnly) {
    add({"A", "B", "C"});
    ASSERT_TRUE(q.get(2));
    buf.name = "BB";
    uint64_t v = q.version();
    ASSERT_TRUE(q.put());
    EXPECT_EQ(error_code(), 0);
    EXPECT_NE(q.version(), v);
    EXPECT_EQ(names(), "A,BB,C");
    EXPECT_EQ(q.pointer(), 2);
    fill("LAST");
    q.append();
    // Changing the buffer leaves the queue as it is until put copies the buffer over the current
    // row, here row 4.
    buf.name = "LAST2";
    ASSERT_TRUE(q.put());  // the row just added is current
    EXPECT_EQ(names(), "A,BB,C,LAST2");
}

TEST_F(QueueTest, DeletingTheCurrentRowLeavesNoneForPutOrRemove) {
    add({"A", "B", "C"});
    ASSERT_TRUE(q.get(2));
    ASSERT_TRUE(q.remove());
    EXPECT_EQ(names(), "A,C");
    // After the removal, number 2 belongs to C. If the pointer stayed at 2, the put below would
    // write Z over C.
    EXPECT_EQ(q.pointer(), 0);
    buf.name = "Z";
    EXPECT_FALSE(q.put());
    EXPECT_EQ(error_code(), EntryNotFound);
    EXPECT_FALSE(q.remove());
    EXPECT_EQ(names(), "A,C");
}

TEST_F(QueueTest, RemoveFirstAndLast) {
    add({"A", "B", "C"});
    ASSERT_TRUE(q.get(1));
    ASSERT_TRUE(q.remove());
    // Two rows are left by now, so this reads C, and removing it leaves B alone.
    ASSERT_TRUE(q.get(q.count()));
    ASSERT_TRUE(q.remove());
    EXPECT_EQ(names(), "B");
    ASSERT_TRUE(q.get(1));
    ASSERT_TRUE(q.remove());
    EXPECT_EQ(q.count(), 0);
    EXPECT_EQ(q.row(1), nullptr);
}

// Enough rows for several of the queue's storage blocks: inserts and removes shift rows across the
// blocks' edges, and emptying the queue row by row leaves nothing behind.
TEST_F(QueueTest, RowsShiftAcrossTheStorageBlocks) {
    constexpr int rows = 10000;
    std::vector<int32_t> want;
    for (int i = 1; i <= rows; ++i) {
        fill("R", 0, i);
        q.append();
        want.push_back(i);
    }
    auto ids = [this] {
        std::vector<int32_t> out;
        for (int n = 1; n <= q.count(); ++n) out.push_back(reinterpret_cast<const Row*>(q.row(n))->id);
        return out;
    };
    // Negative ids mark the inserted rows. The inserts build on each other: position 5000 already
    // counts the row put in at 1. The vector counts from 0, hence n - 1.
    for (int n : {1, rows / 2, rows - 1}) {
        fill("X", 0, -n);
        q.insert(n);
        want.insert(want.begin() + (n - 1), -n);
    }
    ASSERT_EQ(ids(), want);
    for (int n : {rows / 3, 2, rows + 1}) {  // the last: rows + 3 rows, less the two removed
        ASSERT_TRUE(q.get(n));
        ASSERT_TRUE(q.remove());
        want.erase(want.begin() + (n - 1));
    }
    ASSERT_EQ(ids(), want);
    while (q.count() > 0) {
        // Takes rows out of the middle: with 4 rows left it reads row 3, with 1 left row 1, so the
        // number is in range until the queue is empty.
        ASSERT_TRUE(q.get(q.count() / 2 + 1));
        ASSERT_TRUE(q.remove());
    }
    EXPECT_EQ(q.row(1), nullptr);
    // An emptied queue must take rows again and number them from 1.
    fill("AGAIN", 0, 7);
    q.append();
    EXPECT_EQ(names(), "AGAIN");
}

// A page that slides forward: when full, row 1 is read and deleted before the next is appended.
TEST_F(QueueTest, SlidingPageKeepsTheLastRows) {
    const int page = 3;
    for (const char* n : {"A", "B", "C", "D", "E"}) {
        if (q.count() == page) {
            ASSERT_TRUE(q.get(1));
            ASSERT_TRUE(q.remove());
        }
        // Comes after the get, which loads row 1 into the buffer and would overwrite a name filled
        // in earlier. With D, row A goes and B,C,D remains; with E, row B goes.
        fill(n);
        q.append();
    }
    EXPECT_EQ(names(), "C,D,E");
    // And backwards: the last row goes, the new one comes in as row 1.
    for (const char* n : {"B", "A"}) {
        // From C,D,E the first round drops E and puts B in front, giving B,C,D; the second drops D
        // and puts A in front.
        ASSERT_TRUE(q.get(q.count()));
        ASSERT_TRUE(q.remove());
        fill(n);
        q.insert(1);
    }
    EXPECT_EQ(names(), "A,B,C");
}

TEST_F(QueueTest, GetByFindsTheFirstRowEqualOnTheKeyFields) {
    const struct {
        const char* name;
        int64_t amount;
        int32_t id;
    } rows[] = {{"SMITH", 5, 1}, {"JONES", 5, 2}, {"SMITH", 7, 3}, {"SMITH", 7, 4}};
    for (auto& r : rows) {
        fill(r.name, r.amount, r.id);
        q.append();
    }
    struct Case {
        const char* name;
        int64_t amount;
        std::vector<int> key;
        int found_id;  // 0: not found
    };
    // SMITH with 7 on both keys passes over row 1 for its amount and row 2 for its name, and stops
    // at row 3 though row 4 is equal too. With the amount alone as key, the blank name is not
    // compared.
    const Case cases[] = {
        {"SMITH", 0, {NameField}, 1},
        {"JONES", 0, {NameField}, 2},
        {"SMITH", 7, {NameField, AmountField}, 3},
        {"JONES", 7, {NameField, AmountField}, 0},
        {"", 7, {AmountField}, 3},
        {"smith", 0, {NameField}, 0},  // exact, not case-blind
        {"NOBODY", 0, {NameField}, 0},
        {"NOBODY", 0, {}, 1},  // no key fields: every row is equal
        {"SMITH", 0, {7}, 0},  // a field the queue does not have
        {"SMITH", 0, {-1}, 0},
    };
    for (const Case& c : cases) {
        // No row has the id -1, so a found_id in the buffer shows that the whole row was copied
        // in, not just its key fields.
        fill(c.name, c.amount, -1);
        Row before = buf;
        bool found = q.get_by(c.key);
        EXPECT_EQ(found, c.found_id != 0) << c.name << ' ' << c.amount;
        if (found) {
            EXPECT_EQ(error_code(), 0);
            EXPECT_EQ(buf.id, c.found_id);
            EXPECT_EQ(q.pointer(), c.found_id);  // ids are the row numbers here
        } else {
            EXPECT_EQ(error_code(), EntryNotFound);
            EXPECT_EQ(std::memcmp(&buf, &before, sizeof buf), 0);
            EXPECT_EQ(q.pointer(), 0);
        }
    }
}

TEST_F(QueueTest, GetByComparesNumbersByValue) {
    fill("A", 0, 1);
    q.append();
    fill("B", 0, 2);
    const uint8_t negative_zero[2] = {0xF0, 0x00};  // a packed zero with the minus sign
    // Written as raw bytes to get a zero with a minus sign. The name B matches no row but is no
    // key, so row 1 is found by its amount alone.
    std::memcpy(buf.amount.b, negative_zero, 2);
    ASSERT_TRUE(q.get_by(std::vector<int>{AmountField}));
    EXPECT_EQ(buf.id, 1);
    fill("A", 0, 9);
    EXPECT_FALSE(q.get_by(std::vector<int>{IdField}));
}

TEST_F(QueueTest, VersionChangesWithTheRowsOnly) {
    uint64_t v = q.version();
    // Compares with the version last seen and then remembers the new one, so each call covers only
    // the steps since the call before.
    auto changed = [&] {
        bool c = q.version() != v;
        v = q.version();
        return c;
    };
    add({"A"});
    EXPECT_TRUE(changed());
    q.insert(1);
    EXPECT_TRUE(changed());
    ASSERT_TRUE(q.get(1));
    EXPECT_FALSE(changed());
    EXPECT_FALSE(q.get(9));
    EXPECT_FALSE(changed());
    // The failed get left no current row, so a row has to be read again before put. The buffer
    // then goes back unchanged, and even that counts as a change of version.
    ASSERT_TRUE(q.get(2));
    ASSERT_TRUE(q.put());
    EXPECT_TRUE(changed());
    ASSERT_TRUE(q.remove());
    EXPECT_TRUE(changed());
    q.free();
    EXPECT_TRUE(changed());
    EXPECT_EQ(q.count(), 0);
    EXPECT_EQ(q.pointer(), 0);
}

TEST_F(QueueTest, SuccessClearsAnEarlierError) {
    add({"A"});
    // Plants an old error by hand, so the 0 below can only come from the successful get.
    set_error(EntryNotFound);
    ASSERT_TRUE(q.get(1));
    EXPECT_EQ(error_code(), 0);
}

}  // namespace
