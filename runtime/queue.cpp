// In-memory tables of fixed-size rows.
#include "queue.h"

#include <algorithm>
#include <cstring>

#include "error.h"

namespace rt {

namespace {

// Keeps rows end to end in one byte array and moves them to and from the caller's record buffer.
// Rows count from 1, and current_ is 0 when none is current. Lookups, put and remove go through
// found, which sets both the current row and the error code. Keys compare strings byte for byte
// and other types by scaled value.
bool same(const Var& a, const Var& b) {
    if (a.type == Type::String) return std::memcmp(a.p, b.p, a.size) == 0;
    return get_scaled(a) == get_scaled(b);  // a negative zero equals zero
}
}  // namespace

Queue::Queue(void* buffer, std::size_t row_size, std::vector<Field> fields)
    : buffer_(static_cast<char*>(buffer)), row_size_(row_size), fields_(std::move(fields)) {}

void Queue::append() {
    insert(count_ + 1);
}

void Queue::insert(int n) {
    // With 3 rows, 9 becomes 4, an append, and 0 becomes 1.
    n = std::clamp(n, 1, count_ + 1);
    rows_.insert(rows_.begin() + std::ptrdiff_t(offset(n)), buffer_, buffer_ + row_size_);
    ++count_;
    current_ = n;
    ++version_;
}

// Makes row n current, or reports that there is no such row and leaves none current.
bool Queue::found(int n) {
    bool ok = n >= 1 && n <= count_;
    current_ = ok ? n : 0;
    set_error(ok ? NoError : EntryNotFound);
    return ok;
}

bool Queue::get(int n) {
    if (!found(n)) return false;
    // Reached only for an existing row, so a failed get leaves the buffer as it was.
    std::memcpy(buffer_, rows_.data() + offset(n), row_size_);
    return true;
}

bool Queue::get_by(std::span<const int> key_fields) {
    // Checked before the search, because the numbers index fields_ directly.
    for (int k : key_fields)
        if (k < 0 || std::size_t(k) >= fields_.size()) return found(0);
    // The first match in row order wins; with no key fields that is row 1.
    for (int n = 1; n <= count_; ++n) {
        bool equal = true;
        for (int k : key_fields) {
            const Field& f = fields_[std::size_t(k)];
            if (!same(field_var(rows_.data() + offset(n), f), field_var(buffer_, f))) {
                equal = false;
                break;
            }
        }
        if (equal) return get(n);
    }
    return found(0);
}

bool Queue::put() {
    if (!found(current_)) return false;
    std::memcpy(rows_.data() + offset(current_), buffer_, row_size_);
    ++version_;
    return true;
}

bool Queue::remove() {
    if (!found(current_)) return false;
    auto first = rows_.begin() + std::ptrdiff_t(offset(current_));
    rows_.erase(first, first + std::ptrdiff_t(row_size_));
    --count_;
    // No row is current now, so a second remove or a put fails until a row is fetched or inserted.
    current_ = 0;
    ++version_;
    return true;
}

void Queue::free() {
    rows_.clear();
    held_.clear();
    count_ = 0;
    current_ = 0;
    ++version_;
}

const char* Queue::row(int n) const {
    // The pointer goes into rows_, so adding or removing rows can leave it dangling.
    return n >= 1 && n <= count_ ? rows_.data() + offset(n) : nullptr;
}

}  // namespace rt
