// custgen, run as a user runs it: what it writes, that a seed repeats it, and what it refuses.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/program.h"
#include "tests/scratch_dir.h"
#include "tests/sql_peek.h"

namespace {

// What one shell run leaves behind. status is the exit code, or -1 when the shell did not exit
// normally, for example when a signal ended it.
struct Outcome {
    int status;
    std::string output;  // stdout and stderr
};

Outcome shell(const std::string& command) {
    // The parentheses make the redirection cover every command in the string, so a list joined by
    // ';' or '&' has all its output caught.
    std::string cmd = "(" + command + ") >custgen.out 2>&1";
    int status = std::system(cmd.c_str());
    std::ifstream in("custgen.out");
    std::stringstream s;
    s << in.rdbuf();
    // std::system returns a wait status, not an exit code, so the code must be unpacked before a
    // test can compare it with 1 or 2.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, s.str()};
}

Outcome custgen(const std::string& args) {
    return shell(std::string(CUSTGEN_BINARY) + " " + args);
}

// Every row of a query, columns joined by '|', rows by ';'.
std::string sql(const std::string& query, const char* path = "CUSTOMER") {
    return SqlPeek(path, true).rows(query);
}

class CustgenTest : public ::testing::Test {
  protected:
    void SetUp() override {}
    // gtest builds a new fixture object for each test. The tests use relative names such as
    // CUSTOMER and count on starting without that file.
    ScratchDir dir;
};

TEST_F(CustgenTest, WritesRealisticCustomersThatAnyToolReadsByName) {
    Outcome r = custgen("--count 2000 --seed 7");
    ASSERT_EQ(r.status, 0) << r.output;
    // Taken together, 2000 rows, 2000 distinct numbers, lowest 1 and highest 2000 prove that the
    // numbering has no gap and no repeat.
    EXPECT_EQ(sql("SELECT count(*), count(DISTINCT NO), min(NO), max(NO) FROM CUSTOMER"),
              "2000|2000|1|2000;");
    // Every column by name, each within its range.
    EXPECT_EQ(
        sql("SELECT count(*) FROM CUSTOMER WHERE FLAG = 0 AND LNAME <> '' AND length(LNAME) <= 20 "
            "AND length(FNAME) <= 15 AND CITY <> '' AND length(STATE) = 2 AND ZIP GLOB "
            "'[0-9][0-9][0-9][0-9][0-9]*' "
            "AND PHONE BETWEEN 2000000000 AND 9999999999 AND SEX IN ('Male', 'Female') AND RETIRED IN (0, 1) "
            "AND date(BIRTHDAY) BETWEEN '1930-01-01' AND '2006-12-31' AND SALES BETWEEN 0 AND 99999.99 "
            "AND length(COMMENTS) <= 120"),
        "2000;");
    // Many customers share a last name.
    int names = std::stoi(sql("SELECT count(DISTINCT LNAME) FROM CUSTOMER"));
    EXPECT_LT(names, 400);
    EXPECT_GT(names, 100);
    // An even spread over 101 to 399 names would give each about 5 to 20 customers, so a name with
    // 40 shows that some are much commoner.
    EXPECT_GE(std::stoi(sql("SELECT max(n) FROM (SELECT count(*) AS n FROM CUSTOMER GROUP BY LNAME)")), 40);
    // A city lies in one state, and a state's zip codes start with one digit.
    EXPECT_EQ(sql("SELECT count(*) FROM (SELECT CITY FROM CUSTOMER GROUP BY CITY HAVING count(DISTINCT "
                  "STATE) > 1)"),
              "0;");
    EXPECT_EQ(sql("SELECT count(*) FROM (SELECT STATE FROM CUSTOMER GROUP BY STATE "
                  "HAVING count(DISTINCT substr(ZIP, 1, 1)) > 1)"),
              "0;");
    // About a third have a comment; the retired are mostly the older ones.
    double commented = std::stod(sql("SELECT avg(COMMENTS <> '') FROM CUSTOMER"));
    EXPECT_GT(commented, 0.28);
    EXPECT_LT(commented, 0.39);
    // SQLite's date() reads BIRTHDAY as a Julian day number. 2433283 is 1 January 1950 and 2444240
    // is 1 January 1980.
    double old_retired =
        std::stod(sql("SELECT avg(RETIRED) FROM CUSTOMER WHERE BIRTHDAY < 2433283"));  // before 1950
    double young_retired =
        std::stod(sql("SELECT avg(RETIRED) FROM CUSTOMER WHERE BIRTHDAY > 2444240"));  // after 1980
    EXPECT_GT(old_retired, 0.6);
    EXPECT_LT(young_retired, 0.05);
    // The range check above would also pass if every amount were zero; the average rules that out.
    EXPECT_GT(std::stod(sql("SELECT avg(SALES) FROM CUSTOMER")), 1000.0);

    // The program opens it as its own customer file.
    InitModuleData();
    CUSTOMER.open();
    ASSERT_EQ(rt::error_code(), 0) << rt::error_text();
    EXPECT_EQ(CUSTOMER.records(), 2000);
    // CUSTOMER is a global that outlives the fixture, so it is closed before another test needs
    // it.
    CUSTOMER.close();
}

TEST_F(CustgenTest, TheSameSeedGivesTheSameFile) {
    // Without ORDER BY, SQLite promises no row order, and equal files could give different dumps.
    const std::string dump = "SELECT * FROM CUSTOMER ORDER BY ROWID";
    ASSERT_EQ(custgen("--count 500 --seed 42 A").status, 0);
    ASSERT_EQ(custgen("--seed 42 --count 500 B").status, 0);
    ASSERT_EQ(custgen("--count 500 --seed 43 C").status, 0);
    std::string a = sql(dump, "A");
    EXPECT_EQ(a, sql(dump, "B"));
    EXPECT_NE(a, sql(dump, "C"));
    // Two empty dumps would also be equal, so the dump must exceed 500 * 60 = 30000 characters.
    EXPECT_GT(a.size(), 500u * 60);
}

TEST_F(CustgenTest, RefusesAFileThatExistsUnlessAppending) {
    ASSERT_EQ(custgen("--count 100").status, 0);
    Outcome refused = custgen("--count 100");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("CUSTOMER already exists"), std::string::npos) << refused.output;
    EXPECT_NE(refused.output.find("--append"), std::string::npos);
    // Still 100 rows: the refused run added nothing.
    EXPECT_EQ(sql("SELECT count(*) FROM CUSTOMER"), "100;");

    Outcome appended = custgen("--count 50 --append CUSTOMER");
    ASSERT_EQ(appended.status, 0) << appended.output;
    EXPECT_EQ(sql("SELECT count(*), min(NO), max(NO) FROM CUSTOMER"), "150|1|150;");
}

TEST_F(CustgenTest, AppendersStartedAtOnceOnAnEmptyFolderNumberOnWithoutAClash) {
    // Each round takes a new file name, because the appenders compete to create the file only
    // while it does not exist.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        std::string file = "ROUND" + std::to_string(round);
        std::string run;
        for (int i = 1; i <= 4; ++i)
            run += std::string(CUSTGEN_BINARY) + " --count 50 --seed " + std::to_string(i) + " --append " +
                   file + " & p" + std::to_string(i) + "=$!; ";
        // Waiting for each process by number keeps its exit code; a bare wait would return 0 even
        // when one had failed.
        run += "s=0; for p in $p1 $p2 $p3 $p4; do wait $p || s=1; done; exit $s";
        Outcome r = shell(run);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(sql("SELECT count(*), count(DISTINCT NO), min(NO), max(NO) FROM CUSTOMER", file.c_str()),
                  "200|200|1|200;");
    }
}

TEST_F(CustgenTest, RefusesBadArgumentsAndSaysHowToCallIt) {
    for (const char* args : {"", "--count", "--count many", "--count -5", "--count 5 --seed",
                             "--count 5 --colour red", "--count 5 ONE TWO"}) {
        SCOPED_TRACE(args);
        Outcome r = custgen(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.output.find("usage: custgen --count N [--seed S] [--append] [FILE]"), std::string::npos);
    }
    // Checked after the whole list, so none of the bad calls may have created the default file.
    EXPECT_FALSE(std::filesystem::exists("CUSTOMER"));
}

TEST_F(CustgenTest, AFileThatIsNotACustomerFileIsNotAppendedTo) {
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // custgen starts.
    std::ofstream("CUSTOMER") << "not a database at all, just text";
    Outcome r = custgen("--count 5 --append");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("Invalid Data File (47)"), std::string::npos) << r.output;
}

}  // namespace
