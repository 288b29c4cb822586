// The searches of the data folder in the SQLite database SEARCHES (app/search_store.h). Every
// call opens the database, does its work in one transaction and closes it again, so that two
// instances on other data folders, or a tool reading it, never meet an open connection for long.
// Values only ever reach SQL as bound parameters.
#include "app/search_store.h"

#include <sqlite3.h>

#include <filesystem>
#include <initializer_list>

namespace {

// Run at each opening for writing; IF NOT EXISTS leaves existing tables as they are. The cascades
// carry a rename or delete in SEARCH over to CRITERION, so the functions below change only SEARCH
// for these.
constexpr const char* Schema =
    "CREATE TABLE IF NOT EXISTS SEARCH(NAME TEXT PRIMARY KEY, TASK TEXT NOT NULL,"
    " SAVED TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);"
    "CREATE TABLE IF NOT EXISTS CRITERION(SEARCH TEXT NOT NULL REFERENCES SEARCH(NAME)"
    " ON UPDATE CASCADE ON DELETE CASCADE, PLACE INTEGER NOT NULL, FIELD TEXT NOT NULL,"
    " MATCH TEXT NOT NULL, VALUE TEXT NOT NULL, UPPER TEXT NOT NULL DEFAULT '',"
    " PRIMARY KEY(SEARCH, PLACE));";

// One connection for one call, with the reason of its first failure.
struct Store {
    // Stays null when a reading store finds no file. HasTables is then false, and the readers
    // return before they run any SQL.
    sqlite3* db = nullptr;
    std::string* error;
    // Once set, Run and new Statements do nothing. Callers can therefore chain their steps and
    // look only at the result of Done.
    bool failed = false;

    Store(bool writing, std::string* e) : error(e) {
        if (!writing && !std::filesystem::exists(SearchStoreName)) return;  // nothing saved yet
        int flags = writing ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
        if (sqlite3_open_v2(SearchStoreName, &db, flags, nullptr) != SQLITE_OK) {
            Fail();
            return;
        }
        // Waits up to 5 seconds for another connection's lock before giving up.
        sqlite3_busy_timeout(db, 5000);
        Run("PRAGMA foreign_keys = ON");
        if (writing) Run(Schema);
    }
    ~Store() {
        // Autocommit is off while a transaction is open, so a return before COMMIT, or a failed
        // one, is undone here. Statements must be destroyed before their Store, because SQLite
        // does not close a connection that still has some.
        if (db && sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }

    bool Fail() {
        // Only the first failure writes the reason; later ones would hide it behind their own.
        if (!failed && error) *error = db ? sqlite3_errmsg(db) : "out of memory";
        failed = true;
        return false;
    }
    bool Run(const char* sql) {
        if (failed) return false;
        return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK || Fail();
    }

    // A statement with its texts bound in order; each Step() returns a row until none is left.
    struct Statement {
        Store& store;
        sqlite3_stmt* s = nullptr;
        Statement(Store& st, const char* sql, std::initializer_list<std::string_view> values) : store(st) {
            // Leaves s null, and Step then returns false at once.
            if (st.failed || !st.db) return;
            if (sqlite3_prepare_v2(st.db, sql, -1, &s, nullptr) != SQLITE_OK) {
                st.Fail();
                return;
            }
            int n = 0;
            // Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy each text, so it need
            // not outlive this constructor. A view without data would bind NULL, which the NOT
            // NULL columns refuse; an empty std::string binds as empty text.
            for (std::string_view v : values)
                sqlite3_bind_text(s, ++n, v.data(), int(v.size()), SQLITE_TRANSIENT);
        }
        ~Statement() { sqlite3_finalize(s); }
        // False means either no more rows or a failure; store.failed tells which.
        bool Step() {
            if (!s) return false;
            int rc = sqlite3_step(s);
            if (rc == SQLITE_ROW) return true;
            if (rc != SQLITE_DONE) store.Fail();
            return false;
        }
        std::string Text(int column) const {
            // The pointer holds only until the next step or finalize, so the text is copied; NULL
            // becomes an empty string.
            auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
            return p ? std::string(p, std::size_t(sqlite3_column_bytes(s, column))) : std::string();
        }
    };

    // Whether the database has the tables at all: one never written to has none.
    bool HasTables() {
        if (!db || failed) return false;
        Statement q(*this, "SELECT count(*) FROM sqlite_schema WHERE name IN ('SEARCH','CRITERION')", {});
        return q.Step() && q.Text(0) == "2";
    }
    // Tells of the last INSERT, UPDATE or DELETE only, so it must be asked right after it. Rows
    // changed by a cascade do not count.
    bool Changes() const { return db && sqlite3_changes(db) > 0; }
    bool Done() { return Run("COMMIT"); }

    void ReadCriteria(SavedSearch& search) {
        Statement q(*this, "SELECT FIELD, MATCH, VALUE, UPPER FROM CRITERION WHERE SEARCH = ? ORDER BY PLACE",
                    {search.name});
        while (q.Step()) search.criteria.push_back({q.Text(0), q.Text(1), q.Text(2), q.Text(3)});
    }
};

}  // namespace

bool StoreSearch(const SavedSearch& search, std::string* error) {
    Store st(true, error);
    st.Run("BEGIN IMMEDIATE");
    // The old search goes first, its criteria with it by cascade; otherwise the INSERT would meet
    // the same primary key. Until COMMIT a failure brings the old one back.
    Store::Statement(st, "DELETE FROM SEARCH WHERE NAME = ?", {search.name}).Step();
    Store::Statement(st, "INSERT INTO SEARCH(NAME, TASK) VALUES(?, ?)", {search.name, search.task}).Step();
    int place = 0;
    for (const SavedCriterion& c : search.criteria) {
        // Bound as text, but the INTEGER column turns it into a number, so place 10 sorts after 9
        // when the criteria are read.
        std::string at = std::to_string(++place);
        Store::Statement(st,
                         "INSERT INTO CRITERION(SEARCH, PLACE, FIELD, MATCH, VALUE, UPPER) "
                         "VALUES(?, ?, ?, ?, ?, ?)",
                         {search.name, at, c.field, c.match, c.value, c.upper})
            .Step();
    }
    return st.Done();
}

std::optional<SavedSearch> LoadSearch(const std::string& name, std::string* error) {
    // Callers tell a missing search from a failure by an empty error, so an old reason must not
    // remain.
    if (error) error->clear();
    Store st(false, error);
    if (!st.HasTables()) return std::nullopt;
    // One transaction over both queries, so the search and its criteria come from the same state
    // of the database.
    st.Run("BEGIN");
    SavedSearch search;
    {
        Store::Statement q(st, "SELECT NAME, TASK FROM SEARCH WHERE NAME = ?", {name});
        if (!q.Step()) return std::nullopt;
        search.name = q.Text(0);
        search.task = q.Text(1);
    }
    st.ReadCriteria(search);
    if (!st.Done()) return std::nullopt;
    return search;
}

bool ListSearches(std::vector<SavedSearch>& out, std::string* error) {
    out.clear();
    Store st(false, error);
    if (st.failed) return false;
    // No tables means nothing saved, which is a success with an empty list; a query that failed is
    // not.
    if (!st.HasTables()) return !st.failed;
    st.Run("BEGIN");
    {
        // The empty name is the last search run, which is not listed. The order is SQLite's by
        // bytes, with capitals before small letters.
        Store::Statement q(st, "SELECT NAME, TASK FROM SEARCH WHERE NAME <> '' ORDER BY NAME", {});
        while (q.Step()) out.push_back({q.Text(0), q.Text(1), {}});
    }
    for (SavedSearch& s : out) st.ReadCriteria(s);
    return st.Done();
}

bool RenameSearch(const std::string& from, const std::string& to, std::string* error) {
    Store st(true, error);
    // Takes the write lock at once, so no other connection can take the new name between the check
    // and the UPDATE.
    st.Run("BEGIN IMMEDIATE");
    {
        Store::Statement taken(st, "SELECT 1 FROM SEARCH WHERE NAME = ?", {to});
        if (taken.Step()) {
            *error = "A search named \"" + to + "\" is saved already";
            return false;
        }
    }
    Store::Statement(st, "UPDATE SEARCH SET NAME = ? WHERE NAME = ?", {to, from}).Step();
    // No row changed means that `from` was gone. A failure is ruled out first, so that its own
    // reason is kept.
    if (!st.failed && !st.Changes()) {
        *error = "The search \"" + from + "\" is no longer saved";
        return false;
    }
    return st.Done();
}

bool DeleteSearch(const std::string& name, std::string* error) {
    Store st(true, error);
    st.Run("BEGIN IMMEDIATE");
    // A name that is not there deletes nothing and still counts as success.
    Store::Statement(st, "DELETE FROM SEARCH WHERE NAME = ?", {name}).Step();
    return st.Done();
}
