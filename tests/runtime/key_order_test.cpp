// The order of case-blind keys: texts by the codes of their Latin-1 upper case, trailing blanks
// never mattering; files made in the former order (SQLite's NOCASE) brought to it at open, once;
// and what a tool that does not know the order can still do with a file.
#include <gtest/gtest.h>

#include <QString>

#include <cstdio>
#include <string>
#include <vector>

#include "file_fixture.h"

namespace {

// Names added in this order get the numbers 1, 2, ...; in the key order, by their upper case, they
// come as `Ordered` says. SQLite's NOCASE, which folds ASCII letters only to small ones, has the
// underscore before the letters and each accented capital before its small letter.
const std::vector<std::string> Names = {"Zed",  "_under", "éclair", "abel",    "Bob",    "Éclair",
                                        "10th", "ß",      "straße", "STRASSE", "Müller", "Muller  "};
const std::vector<int32_t> Ordered = {7, 4, 5, 12, 11, 10, 9, 1, 2, 3, 6, 8};

// The source's UTF-8 as the record buffer holds it.
std::string Latin1(std::string_view utf8) {
    return rt::to_latin1(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
}

std::string IndexSql(Raw& raw) {
    return raw.text("SELECT sql FROM sqlite_master WHERE name = 'NAMEKEY'");
}

// The sqlite3 command on the file, as a user at a shell runs it: what it prints, errors included.
std::string Sqlite3(const std::string& sql) {
    std::string out;
    if (FILE* p = popen(("sqlite3 PERSON \"" + sql + "\" 2>&1").c_str(), "r")) {
        char b[256];
        while (std::fgets(b, sizeof b, p)) out += b;
        pclose(p);
    }
    return out;
}

class KeyOrderTest : public FileTest {
  protected:
    void AddNames() {
        for (std::size_t i = 0; i < Names.size(); ++i) add(int32_t(i + 1), Latin1(Names[i]), "Ann");
    }
    std::vector<int32_t> NameOrder() {
        file.set(file.key(NAMEKEY));
        return walk(true);
    }
};

TEST_F(KeyOrderTest, NamesWalkByTheCodesOfTheirUpperCaseAndAreFoundInAnyCase) {
    create_open();
    AddNames();
    EXPECT_EQ(NameOrder(), Ordered);

    struct Seek {
        const char* typed;
        int32_t first;  // the first record at or after it
    } seeks[] = {{"ÉCLAIR", 3}, {"écl", 3}, {"muller", 12}, {"MÜLLER", 11}, {"b", 5}, {"_", 2}};
    for (const Seek& s : seeks) {
        SCOPED_TRACE(s.typed);
        fill(0, Latin1(s.typed));
        file.set_at(file.key(NAMEKEY));
        file.next();
        EXPECT_EQ(rec.NO, s.first);
    }
    // What the key holds between two texts, in its order.
    EXPECT_TRUE(file.any_between(file.key(NAMEKEY), "zed", Latin1("ÉCLAIR")));  // _under
    EXPECT_FALSE(file.any_between(file.key(NAMEKEY), "_UNDER", Latin1("É")));
    EXPECT_FALSE(file.any_between(file.key(NAMEKEY), "", "!"));
    add(20, "  lead");
    EXPECT_TRUE(file.any_between(file.key(NAMEKEY), "", "!"));
}

TEST_F(KeyOrderTest, AFileOfTheFormerOrderIsBroughtToTheKeyOrderOnceAtOpenItsRecordsUnchanged) {
    if (on_server()) GTEST_SKIP() << "the former order is SQLite's";
    create_open();
    AddNames();
    file.close();
    Raw raw;
    ASSERT_EQ(raw.exec("DROP INDEX NAMEKEY; CREATE INDEX \"NAMEKEY\" ON \"PERSON\"(\"NAME\" COLLATE NOCASE, "
                       "\"FIRST\" COLLATE NOCASE)"),
              SQLITE_OK);
    const std::string records = raw.rows("SELECT * FROM PERSON ORDER BY ROWID"), former = IndexSql(raw);

    // Read only, it cannot be brought to the order, and stays as it is.
    file.open(0x40);
    EXPECT_EQ(rt::error_code(), rt::KeysNeedRebuild);
    EXPECT_EQ(IndexSql(raw), former);

    std::string version = raw.text("PRAGMA schema_version");
    file.open();
    ASSERT_EQ(rt::error_code(), 0) << rt::error_text();
    EXPECT_EQ(IndexSql(raw),
              "CREATE INDEX \"NAMEKEY\" ON \"PERSON\"(\"NAME\" COLLATE LATIN1_UPPER, \"FIRST\" COLLATE "
              "LATIN1_UPPER)");
    EXPECT_EQ(NameOrder(), Ordered);
    EXPECT_EQ(raw.rows("SELECT * FROM PERSON ORDER BY ROWID"), records);
    EXPECT_EQ(raw.text("PRAGMA integrity_check"), "ok");
    file.close();
    EXPECT_NE(raw.text("PRAGMA schema_version"), version);

    // Once: the next open finds it in the key order and changes nothing.
    version = raw.text("PRAGMA schema_version");
    file.open();
    ASSERT_EQ(rt::error_code(), 0) << rt::error_text();
    file.close();
    EXPECT_EQ(raw.text("PRAGMA schema_version"), version);
}

// A tool without the key order reads every record, in any order of its own, and changes what no
// case-blind key holds; a write through such a key fails whole, so it can never break the order.
TEST_F(KeyOrderTest, AToolWithoutTheKeyOrderReadsTheFileAndCannotWriteThroughTheKey) {
    if (on_server()) GTEST_SKIP() << "the tool is sqlite3";
    create_open();
    AddNames();
    file.close();
    EXPECT_EQ(Sqlite3("SELECT count(*), min(NO), max(NAME) FROM PERSON WHERE NAME LIKE '%e%'"),
              "7|1|straße\n");
    EXPECT_EQ(Sqlite3("SELECT NO FROM PERSON ORDER BY NAME LIMIT 3"), "7\n5\n12\n");
    EXPECT_EQ(Sqlite3("UPDATE PERSON SET AMOUNT = 7.5 WHERE NO = 1"), "");
    const std::string refused = "no such collation sequence: LATIN1_UPPER";
    for (const char* write :
         {"INSERT INTO PERSON(NO, NAME) VALUES(99, 'Adam')", "UPDATE PERSON SET NAME = 'Adam' WHERE NO = 1",
          "DELETE FROM PERSON WHERE NO = 2"}) {
        SCOPED_TRACE(write);
        EXPECT_NE(Sqlite3(write).find(refused), std::string::npos);
    }
    file.open();
    ASSERT_EQ(rt::error_code(), 0) << rt::error_text();
    EXPECT_EQ(file.records(), int32_t(Names.size()));
    EXPECT_EQ(NameOrder(), Ordered);
    file.get(1);
    EXPECT_EQ(rec.AMOUNT.get(), 750);
    EXPECT_EQ(rec.NAME.str(), "Zed");
}

}  // namespace
