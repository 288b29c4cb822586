// Another connection to a data file, as another station, or any SQLite tool, would open it: for
// tests that look at what the file services stored, or change it behind their back. A station
// knows the key order; a tool (`key_order` false) does not.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "runtime/file/file.h"
#include "runtime/file/sqlite/key_order.h"

class SqlPeek {
  public:
    explicit SqlPeek(const std::string& path, bool read_only = false, bool key_order = true) {
        sqlite3_open_v2(path.c_str(), &db,
                        read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr);
        sqlite3_busy_timeout(db, 5000);
        if (key_order) rt::register_key_order(db);
    }
    ~SqlPeek() { sqlite3_close(db); }
    SqlPeek(const SqlPeek&) = delete;
    SqlPeek& operator=(const SqlPeek&) = delete;

    int exec(const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }

    // Every row of the statements, columns joined by '|', rows ended by ';'; the error's text when
    // a statement fails.
    std::string rows(const std::string& sql) {
        std::string out;
        for (const char* rest = sql.c_str(); *rest;) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, rest, -1, &st, &rest) != SQLITE_OK) return out + sqlite3_errmsg(db);
            while (st && sqlite3_step(st) == SQLITE_ROW) {
                for (int i = 0; i < sqlite3_column_count(st); ++i)
                    out += (i ? "|" : "") + text_of(st, i, "NULL");
                out += ";";
            }
            sqlite3_finalize(st);
        }
        return out;
    }
    // The first column of every row.
    std::vector<std::string> column(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
        while (st && sqlite3_step(st) == SQLITE_ROW) out.push_back(text_of(st, 0, ""));
        sqlite3_finalize(st);
        return out;
    }
    // The first column of the first row ("" when there is none).
    std::string text(const std::string& sql) {
        std::vector<std::string> c = column(sql);
        return c.empty() ? std::string() : c.front();
    }

    sqlite3* db = nullptr;

  private:
    static std::string text_of(sqlite3_stmt* st, int i, const char* null) {
        auto* t = sqlite3_column_text(st, i);
        return t ? reinterpret_cast<const char*>(t) : null;
    }
};
