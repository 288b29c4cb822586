// vqcopy, run as a user runs it: a data folder made by custgen, with tags and an identity, moved
// onto the server and read back there through the file services and the tag library; what a
// refused copy and a copy that fails midway leave there. The tests need the server (the .server
// run) and skip themselves without it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QProcess>
#include <cstring>
#include <string>
#include <vector>

#include "app/program.h"
#include "runtime/file/columns.h"
#include "tests/scratch_dir.h"
#include "tests/sql_peek.h"
#include "v_taglib/tagfiles.h"

namespace {

struct Outcome {
    int code;
    std::string output;  // stdout and stderr
};

// A record as the file services load it into a record buffer, with its pointer and memo.
struct Record {
    int64_t pointer;
    std::string bytes, memo;
    bool operator==(const Record&) const = default;
};

// The file services' buffers of a file: the record buffer and the memo's, if any.
struct Buffers {
    rt::File& file;
    const void* record;
    const char* memo;
};

std::vector<Buffers> AllFiles() {
    return {{CUSTOMER, &CUS, CUS.COMMENTS.b}, {TAGFILE_, &TF_, nullptr}, {TAGFILEPOS_, &TP_, nullptr}};
}

class CopyServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!on_server()) GTEST_SKIP() << "copies onto the server: runs with VQ_DATABASE set";
        InitModuleData();
        USRTAG_(&TagOwner);
        MakeFolder();
    }

    // 300 customers from custgen, those past 297 and every 50th deleted again, so that the
    // highest pointer given lies above the highest there; four tags and one position tag of
    // the customer file's.
    void MakeFolder() {
        ASSERT_EQ(Run(CUSTGEN_BINARY, {"--count", "300", "--seed", "5"}, false).code, 0);
        Folder("CUSTOMER", "DELETE FROM CUSTOMER WHERE ROWID > 297 OR ROWID % 50 = 7");
        identity = FolderText("CUSTOMER", "SELECT VALUE FROM FILEINFO WHERE NAME = 'IDENTITY'");
        ASSERT_EQ(identity.size(), 32u);
        for (rt::File* f : {&TAGFILE_, &TAGFILEPOS_})
            ASSERT_TRUE(rt::fdrv::sqlite_driver().create(f->name(), f->def(), "tags of the folder"));
        Folder(TAGFILE_.name(),
               "INSERT INTO TAGFILE (USR, TBL, PTR, VAL) VALUES (0, 1, 1, ''), (0, 1, 2, ''), "
               "(0, 1, 150, ''), (0, 1, 297, '');"
               "INSERT INTO FILEINFO VALUES ('TABLE 1 FILE', '" +
                   identity + "')");
        Folder(TAGFILEPOS_.name(),
               "INSERT INTO TAGFILEPOS (USR, TBL, POS, VAL) VALUES (0, 2, 'M\xC3\xBCller', 'x')");
    }

    // A tool in the test's folder, with the files on the server or without it.
    Outcome Run(const char* binary, const QStringList& args, bool server = true) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!server) env.remove("VQ_DATABASE");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(QString::fromStdString(dir.str()));
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(binary, args);
        p.waitForFinished(120000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAll().toStdString()};
    }
    Outcome Copy(const QStringList& args = {}) { return Run(VQCOPY_BINARY, args); }

    // Statements on a file of the folder, as any SQLite tool runs them.
    void Folder(const std::string& file, const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        rt::register_key_order(db);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
        sqlite3_free(error);
        sqlite3_close(db);
    }
    std::string FolderText(const std::string& file, const std::string& sql) {
        std::string out;
        sqlite3* db = nullptr;
        sqlite3_stmt* st = nullptr;
        sqlite3_open(file.c_str(), &db);
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }

    // Every record of a file of the folder in pointer order, loaded as the file services load it.
    static std::vector<Record> FolderRecords(const rt::File& file) {
        const rt::FileDef& def = file.def();
        std::vector<Record> out;
        auto db = rt::fdrv::sqlite_driver().open(file.name(), def, 0x40);
        if (!db) return out;
        auto st = db->prepare(db->texts().walk_all(def, -1, true, nullptr), false);
        while (st->step() == rt::fdrv::Step::Row) {
            Record r{st->value<int64_t>(0), std::string(def.record_size, ' '),
                     std::string(def.memo_size, ' ')};
            for (std::size_t i = 0; i < def.fields.size(); ++i)
                rt::fcol::load_field(*st, int(i + 1), def.fields[i], r.bytes.data());
            if (def.memo_name)
                rt::fcol::load_text(*st, int(def.fields.size() + 1), r.memo.data(), def.memo_size);
            out.push_back(r);
        }
        return out;
    }

    // The same through the program's file services on the server.
    static std::vector<Record> ServerRecords(const Buffers& b) {
        const rt::FileDef& def = b.file.def();
        std::vector<Record> out;
        b.file.open(0x40);
        EXPECT_EQ(rt::error_code(), 0) << b.file.name() << ": " << rt::error_text();
        b.file.set_physical();
        for (b.file.next(); rt::error_code() == 0; b.file.next())
            out.push_back({b.file.pointer(), std::string(static_cast<const char*>(b.record), def.record_size),
                           b.memo ? std::string(b.memo, def.memo_size) : std::string(def.memo_size, ' ')});
        b.file.close();
        return out;
    }

    // A customer added on the server through the file services, numbered on from the highest
    // number as AutoNumber numbers: its pointer.
    static int32_t AddOnServer() {
        CUSTOMER.open();
        CUSTOMER.set_end(CUS.NOKEY);
        CUSTOMER.previous();
        CUS.NO = CUS.NO + 1;
        CUSTOMER.add();
        EXPECT_EQ(rt::error_code(), 0) << rt::error_text();
        int32_t pointer = CUSTOMER.pointer();
        CUSTOMER.close();
        return pointer;
    }

    // Everything the server holds of the files, to see that it stays as it was.
    std::string ServerState() {
        SqlPeek server("");
        return server.rows(
            "SELECT * FROM customer ORDER BY rowid; SELECT * FROM tagfile ORDER BY rowid;"
            "SELECT * FROM tagfilepos ORDER BY rowid; SELECT * FROM fileinfo ORDER BY file, name;"
            "SELECT pg_sequence_last_value(pg_get_serial_sequence('customer', 'rowid')::regclass)");
    }
    int ServerCount(const char* table) {
        return std::stoi(SqlPeek("").text(std::string("SELECT count(*) FROM ") + table));
    }

    ScratchDir dir;
    std::string identity;
};

TEST_F(CopyServerTest, RecordsTagsAndIdentitiesArriveAsTheFolderHoldsThem) {
    Outcome r = Copy();
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("CUSTOMER: 291 records copied"), std::string::npos) << r.output;

    for (const Buffers& b : AllFiles()) {
        std::vector<Record> folder = FolderRecords(b.file);
        EXPECT_FALSE(folder.empty()) << b.file.name();
        EXPECT_TRUE(ServerRecords(b) == folder) << b.file.name() << " differs on the server";
    }
    // Latin-1 texts, dates, decimals and the memo among them, read back as the buffer holds them.
    CUSTOMER.open();
    bool latin1 = false, memo = false;
    for (CUSTOMER.set_physical(), CUSTOMER.next(); rt::error_code() == 0; CUSTOMER.next()) {
        latin1 = latin1 || CUS.LNAME == "M\xFCller" || CUS.FNAME == "Ren\xE9" || CUS.FNAME == "Zo\xEB";
        memo = memo || !CUS.COMMENTS.clipped().empty();
    }
    EXPECT_TRUE(latin1 && memo);
    EXPECT_EQ(CUSTOMER.identity(), identity);

    // The tags are the customer file's: nothing is cleared, and they stand on the same customers.
    EXPECT_FALSE(TagsBelongTo(1, CUSTOMER.identity()));
    EXPECT_EQ(CNTTAG_(1), 4);
    for (int32_t p : {1, 2, 150, 297}) EXPECT_EQ(GETTAG_(1, p), 1) << p;
    EXPECT_EQ(GETTAG_(1, 3), 0);
    EXPECT_EQ(GETTAGPOS_(2, "M\xFCller", 6), 1);

    // A new customer's pointer is none the folder ever gave, and its number follows the highest.
    CUSTOMER.close();
    EXPECT_EQ(AddOnServer(), 301);
    EXPECT_EQ(CUS.NO, 298);
}

TEST_F(CopyServerTest, AServerThatHoldsRecordsOrHasAFileOpenIsRefusedAndKeepsThem) {
    ASSERT_EQ(Copy().code, 0);
    ASSERT_EQ(AddOnServer(), 301);
    Folder("CUSTOMER", "DELETE FROM CUSTOMER WHERE ROWID <= 100");
    const std::string before = ServerState();

    Outcome r = Copy();
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find("The server holds 292 records of CUSTOMER already; give --replace"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(ServerState(), before);

    // A station with the tag file open keeps the copy out, replacing or not.
    TAGFILE_.open();
    r = Copy({"--replace"});
    TAGFILE_.close();
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find("A station has TAGFILE open on the server"), std::string::npos) << r.output;
    EXPECT_EQ(ServerState(), before);

    r = Copy({"--replace"});
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_TRUE(ServerRecords(AllFiles()[0]) == FolderRecords(CUSTOMER));
    EXPECT_EQ(ServerCount("customer"), 193);
    EXPECT_EQ(CNTTAG_(1), 4);       // the tags of the customers deleted meanwhile stay, as in the folder
    EXPECT_EQ(AddOnServer(), 302);  // the server gave 301 before
}

TEST_F(CopyServerTest, ACopyThatFailsMidwayLeavesNothingOnTheServer) {
    struct Case {
        const char* file;
        const char* spoil;  // a value the server's table cannot take
        const char* undo;
    } cases[] = {
        {"CUSTOMER", "UPDATE CUSTOMER SET LNAME = 'Euro \xE2\x82\xAC' WHERE ROWID = 200",
         "UPDATE CUSTOMER SET LNAME = 'Euro' WHERE ROWID = 200"},
        {"TagFileP.TPS", "UPDATE TAGFILEPOS SET POS = CAST(x'4DFC6C6C6572' AS TEXT)",
         "UPDATE TAGFILEPOS SET POS = 'M\xC3\xBCller'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Folder(c.file, c.spoil);
        Outcome r = Copy();
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.output.find("nothing was copied"), std::string::npos) << r.output;
        for (const char* table : {"customer", "tagfile", "tagfilepos"})
            EXPECT_EQ(ServerCount(table), 0) << table;
        EXPECT_EQ(SqlPeek("").text("SELECT count(*) FROM fileinfo WHERE value = '" + identity + "'"), "0");
        Folder(c.file, c.undo);
    }
    Outcome r = Copy();  // the same folder, mended, goes whole
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(ServerCount("customer"), 291);
}

}  // namespace
