// A fresh working directory per test for the tag files, the test driver for boxes and window
// threads, a spy on the windows that were shown, and plain SQLite to look at the files.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/testdriver.h"
#include "runtime/window/message.h"
#include "tests/scratch_dir.h"
#include "tests/sql_peek.h"
#include "v_taglib/tagfiles.h"
#include "v_taglib/v_taglib.h"

// Every top-level window that was shown, with whether the busy cursor was on at that moment.
class WindowSpy : public QObject {
  public:
    struct Shown {
        std::string title;
        bool busy;
    };
    std::vector<Shown> shown;

    WindowSpy() { qApp->installEventFilter(this); }
    ~WindowSpy() override { qApp->removeEventFilter(this); }

    int count(std::string_view title) const {
        int n = 0;
        for (const Shown& s : shown) n += s.title == title;
        return n;
    }

  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        auto* w = qobject_cast<QWidget*>(o);
        if (e->type() == QEvent::Show && w && w->isWindow()) {
            QCursor* c = QApplication::overrideCursor();
            shown.push_back({w->windowTitle().toStdString(), c && c->shape() == Qt::WaitCursor});
        }
        return false;
    }
};

// Another connection to a tag file, as any SQLite tool would open it.
struct Sql : SqlPeek {
    explicit Sql(const char* path = "TagFile_.TPS") : SqlPeek(path) {}
};

// The C interface with strings as C++ passes them.
inline void Tag(int16_t table, int32_t pointer, std::string_view value = "") {
    SETTAG_(table, pointer, value.data(), value.size());
}
inline void Reverse(int16_t table, int32_t pointer, std::string_view value = "") {
    RVSTAG_(table, pointer, value.data(), value.size());
}
inline void TagPos(int16_t table, std::string_view pos, std::string_view value = "") {
    SETTAGPOS_(table, pos.data(), pos.size(), value.data(), value.size());
}
inline uint8_t Tagged(int16_t table, std::string_view pos) {
    return GETTAGPOS_(table, pos.data(), pos.size());
}

// The pointers a walk returns before its first 0; a walk that does not end is cut off.
inline std::vector<int32_t> Walk(int16_t table, bool forward = true) {
    std::vector<int32_t> out;
    for (int32_t p = forward ? FSTTAG_(table) : LSTTAG_(table); p != 0 && out.size() < 10000;
         p = forward ? NXTTAG_(table) : PRVTAG_(table))
        out.push_back(p);
    return out;
}

// The positions of a walk, clipped; the returned lengths must all be 256.
inline std::vector<std::string> WalkPos(int16_t table, bool forward = true) {
    std::vector<std::string> out;
    char buf[256];
    for (size_t n = forward ? FSTTAGPOS_(table, buf) : LSTTAGPOS_(table, buf); n != 0 && out.size() < 10000;
         n = forward ? NXTTAGPOS_(table, buf) : PRVTAGPOS_(table, buf)) {
        EXPECT_EQ(n, 256u);
        out.emplace_back(rt::clip(std::string_view(buf, n)));
    }
    return out;
}

class TagTest : public ::testing::Test {
  protected:
    ScratchDir scratch_;

    // The tags of the pointer file as stored: user|table|pointer|value, in pointer-key order.
    static std::string Stored() {
        Sql sql;
        return sql.rows("SELECT USR, TBL, PTR, VAL FROM TAGFILE ORDER BY USR, TBL, PTR");
    }

    rt::test::Driver driver;
    WindowSpy spy;
};
