// Many records in one COPY: added from the rows bound, as insert binds them, and every record of
// a table read in record order as one stream, in COPY's text form (columns parted by tabs, a
// backslash before a tab, a line end or a backslash in a value, \N for NULL).
#include "runtime/file/postgres/copy.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "runtime/file/postgres/sql.h"

namespace rt::fpg {
namespace {

// The columns a record is written to: its fields and its memo.
std::string written_columns(const FileDef& def) {
    std::string s;
    for (const Field& f : def.fields) s += (s.empty() ? "" : ", ") + texts().name(f.name);
    // The memo comes last, and copy_in counts one column more for it.
    if (def.memo_name) s += ", " + texts().name(def.memo_name);
    return s;
}

// Rows go to the server when this many bytes wait.
constexpr std::size_t copy_chunk = 64 * 1024;

// Collects one row's values by parameter number, from 1, and sends finished rows in chunks. Values
// stay after a step, so a parameter not bound again repeats in the next row; one never bound is
// sent as NULL. The Session is held by reference and must outlive this object.
class CopyIn final : public fdrv::Bulk {
  public:
    CopyIn(Session& s, std::size_t columns) : s_(s), values_(columns) {}
    ~CopyIn() override {
        // Dropped without a call to end, the copy is closed as failed, so the session does not
        // stay in copy mode.
        if (!ended_) s_.copy_end(false);
    }

    void bind_integer(int param, int64_t v) override { set(param, std::to_string(v)); }
    void bind_real(int param, double v) override {
        char text[32];
        // Seventeen significant digits bring a double back exactly, and 32 bytes are enough for
        // the longest such text.
        std::snprintf(text, sizeof text, "%.17g", v);
        set(param, text);
    }
    void bind_text(int param, std::string_view utf8) override {
        std::string v;
        v.reserve(utf8.size());
        // Working byte by byte is fine for UTF-8, whose multibyte characters contain no ASCII
        // bytes. A value that reads \N goes out with its backslash doubled and so is not taken for
        // NULL.
        for (char c : utf8) {
            const char* escaped = c == '\\'   ? "\\\\"
                                  : c == '\t' ? "\\t"
                                  : c == '\n' ? "\\n"
                                  : c == '\r' ? "\\r"
                                              : nullptr;
            if (escaped)
                v += escaped;
            else
                v += c;
        }
        set(param, std::move(v));
    }

    fdrv::Step step() override {
        for (std::size_t i = 0; i < values_.size(); ++i) {
            if (i) rows_ += '\t';
            rows_ += values_[i] ? *values_[i] : "\\N";
        }
        rows_ += '\n';
        // Done may mean that the row is still only in the buffer; a failure to send it shows at a
        // later step or at end.
        if (rows_.size() < copy_chunk) return fdrv::Step::Done;
        bool sent = s_.copy_put(rows_);
        rows_.clear();
        return sent ? fdrv::Step::Done : fdrv::Step::Failed;
    }

    bool end(bool keep) override {
        // Set first, so that the destructor does not end the copy a second time.
        ended_ = true;
        // The last partial chunk is sent only when the rows are to be kept; if sending fails, the
        // copy is ended as failed.
        bool good = keep && (rows_.empty() || s_.copy_put(rows_));
        return s_.copy_end(good) || s_.fail();
    }

  private:
    void set(int param, std::string v) {
        if (param >= 1 && std::size_t(param) <= values_.size())
            values_[std::size_t(param - 1)] = std::move(v);
    }

    Session& s_;
    std::vector<std::optional<std::string>> values_;
    std::string rows_;  // waiting to be sent
    bool ended_ = false;
};

// A value of COPY's text form as it stands; false for \N.
bool unescape(std::string_view text, std::string& out) {
    // Only the whole text \N is NULL, and then the output is left untouched.
    if (text == "\\N") return false;
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A lone backslash at the very end is kept as an ordinary character.
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        char e = text[++i];
        static const std::string_view named = "b\bf\fn\nr\rt\tv\v";
        // The table holds pairs of letter and control character. Only a match at an even index is
        // a letter: "n" is found at 4, and its line end stands at 5.
        if (std::size_t at = named.find(e); at != std::string_view::npos && at % 2 == 0) {
            out += named[at + 1];
        } else if (e >= '0' && e <= '7') {  // up to three octal digits
            int v = e - '0';
            // The digits 101 give 1, then 8, then 65, the letter A.
            for (int n = 1; n < 3 && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7'; ++n)
                v = v * 8 + (text[++i] - '0');
            out += char(v);
        } else {
            out += e;
        }
    }
    return true;
}

// Splits each line of the stream into columns whose storage is reused from row to row. It owns its
// session, so the connection lasts as long as the pass.
class CopyOut final : public fdrv::Rows {
  public:
    explicit CopyOut(std::unique_ptr<Session> s) : s_(std::move(s)) {}

    fdrv::Step step() override {
        int got = s_->copy_row(line_);
        if (got < 0) return s_->fail(), fdrv::Step::Failed;
        if (got == 0) return fdrv::Step::Done;
        if (!line_.empty() && line_.back() == '\n') line_.pop_back();
        std::size_t n = 0;
        for (std::size_t start = 0;; ++n) {
            std::size_t tab = line_.find('\t', start);
            if (n == values_.size()) values_.emplace_back();
            Value& v = values_[n];
            // For the last column tab is npos, and the resulting oversized length is clipped by
            // substr to the rest of the line.
            v.null = !unescape(std::string_view(line_).substr(start, tab - start), v.text);
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        // At the break n is the index of the last column: "a", a tab and "b" leave n at 1, so 2
        // columns. Older values beyond that count are hidden by the bound in at.
        columns_ = n + 1;
        return fdrv::Step::Row;
    }

    bool get(int i, int64_t& v) const override {
        const Value* x = at(i);
        if (!x) return false;
        v = std::strtoll(x->text.c_str(), nullptr, 10);
        return true;
    }
    bool get(int i, double& v) const override {
        const Value* x = at(i);
        if (!x) return false;
        v = std::strtod(x->text.c_str(), nullptr);
        return true;
    }
    bool get(int i, std::string_view& v) const override {
        const Value* x = at(i);
        if (!x) return false;
        // The view points into this row's storage and holds only until the next step.
        v = x->text;
        return true;
    }

  private:
    struct Value {
        std::string text;
        bool null = true;
    };
    const Value* at(int i) const {
        // A NULL and a column out of range look the same to the caller: get returns false and
        // leaves its target unchanged.
        if (i < 0 || std::size_t(i) >= columns_ || values_[std::size_t(i)].null) return nullptr;
        return &values_[std::size_t(i)];
    }

    std::unique_ptr<Session> s_;
    std::string line_;
    std::vector<Value> values_;
    std::size_t columns_ = 0;
};

}  // namespace

std::unique_ptr<fdrv::Bulk> copy_in(Session& s, const FileDef& def) {
    std::string sql = "COPY " + texts().name(def.label) + " (" + written_columns(def) + ") FROM STDIN";
    if (!s.copy_in(sql)) return s.fail(), nullptr;
    // The count must equal the columns named in the statement, since a row of another length is
    // rejected by the server.
    return std::make_unique<CopyIn>(s, def.fields.size() + (def.memo_name ? 1 : 0));
}

std::unique_ptr<fdrv::Rows> copy_out(std::unique_ptr<Session> s, const FileDef& def) {
    // A plain COPY of a table has no ORDER BY, so the order is asked for in a SELECT inside it.
    std::string sql = "COPY (SELECT " + texts().select_list(def) + " FROM " + texts().name(def.label) +
                      " ORDER BY " + texts().name(fstmt::pointer_column) + ") TO STDOUT";
    if (!s->copy_out(sql)) return s->fail(), nullptr;
    return std::make_unique<CopyOut>(std::move(s));
}

}  // namespace rt::fpg
