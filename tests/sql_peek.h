// Another connection to a data file, as another station, or any SQLite tool, would open it: for
// tests that look at what the file services stored, or change it behind their back. A station
// knows the key order; a tool (`key_order` false) does not. With the files on a server
// (VQ_DATABASE set) it is a session in the test's schema (scratch_dir.h), whatever the path, and
// `db` is null: a test of what only SQLite has skips itself there (on_server()).
#pragma once

#include <sqlite3.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "runtime/file/file.h"
#include "runtime/file/postgres/session.h"
#include "runtime/file/sqlite/key_order.h"

inline bool on_server() {
    const char* server = std::getenv("VQ_DATABASE");
    return server && *server;
}

class SqlPeek {
  public:
    explicit SqlPeek(const std::string& path, bool read_only = false, bool key_order = true) {
        if (on_server()) {
            server = rt::fpg::Session::connect(std::getenv("VQ_DATABASE"));
            return;
        }
        sqlite3_open_v2(path.c_str(), &db,
                        read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr);
        sqlite3_busy_timeout(db, 5000);
        if (key_order) rt::register_key_order(db);
    }
    ~SqlPeek() { sqlite3_close(db); }
    SqlPeek(const SqlPeek&) = delete;
    SqlPeek& operator=(const SqlPeek&) = delete;

    int exec(const std::string& sql) {
        if (server) return rows(sql).find('\x01') == std::string::npos ? SQLITE_OK : SQLITE_ERROR;
        return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }

    // Every row of the statements, columns joined by '|', rows ended by ';'; the error's text when
    // a statement fails.
    std::string rows(const std::string& sql) {
        if (server) return server_rows(sql);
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
        if (server) return server_column(sql);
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
    std::unique_ptr<rt::fpg::Session> server;

  private:
    // The statements one after the other (split at their semicolons), as rows() gives them; a
    // failure as \x01 and the server's text.
    std::string server_rows(const std::string& sql) {
        std::string out;
        std::size_t at = 0;
        while (at < sql.size()) {
            std::size_t end = sql.find(';', at);
            std::string one = sql.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? sql.size() : end + 1;
            if (one.find_first_not_of(" \n\t") == std::string::npos) continue;
            auto st = server->prepare(one);
            rt::fdrv::Step step = st ? st->step() : rt::fdrv::Step::Failed;
            for (; step == rt::fdrv::Step::Row; step = st->step()) {
                for (int i = 0; i < st->columns(); ++i) {
                    std::string_view v;
                    out += (i ? "|" : "") + (st->get(i, v) ? std::string(v) : std::string("NULL"));
                }
                out += ";";
            }
            if (step == rt::fdrv::Step::Failed) {
                server->fail();
                return out + "\x01" + rt::file_error();
            }
        }
        return out;
    }
    std::vector<std::string> server_column(const std::string& sql) {
        std::vector<std::string> out;
        auto st = server->prepare(sql);
        while (st && st->step() == rt::fdrv::Step::Row) out.emplace_back(st->value<std::string_view>(0));
        return out;
    }

    static std::string text_of(sqlite3_stmt* st, int i, const char* null) {
        auto* t = sqlite3_column_text(st, i);
        return t ? reinterpret_cast<const char*>(t) : null;
    }
};
