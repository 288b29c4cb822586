// In-memory tables of fixed-size rows.
#include "runtime/core/queue.h"

#include <algorithm>
#include <cstring>

#include "runtime/core/error.h"

namespace rt {

namespace {

// Byte for byte, so case and padding count. Both values come from the same field, so a.size serves
// for both.
bool same(const Var& a, const Var& b) {
    if (a.type == Type::String) return std::memcmp(a.p, b.p, a.size) == 0;
    return get_scaled(a) == get_scaled(b);  // a negative zero equals zero
}
}  // namespace

// Rows of 100 bytes go 327 to a block; a row larger than this gets a block to itself.
constexpr std::size_t BlockBytes = 32 * 1024;

Queue::Queue(void* buffer, std::size_t row_size, std::vector<Field> fields)
    : buffer_(static_cast<char*>(buffer)),
      row_size_(row_size),
      fields_(std::move(fields)),
      rows_per_block_(int(std::max<std::size_t>(1, BlockBytes / std::max<std::size_t>(1, row_size)))) {}

// Does not check n. With 327 rows to a block, row 328 is index 327: block 1, offset 0.
char* Queue::at(int n) const {
    int i = n - 1;
    return blocks_[std::size_t(i / rows_per_block_)].get() + std::size_t(i % rows_per_block_) * row_size_;
}

void Queue::append() {
    insert(count_ + 1);
}

void Queue::insert(int n) {
    n = std::clamp(n, 1, count_ + 1);
    // The shift below writes to row count_ + 1, so its place must exist first.
    if (count_ == int(blocks_.size()) * rows_per_block_)
        blocks_.push_back(std::make_unique<char[]>(std::size_t(rows_per_block_) * row_size_));
    // Runs from the end down, so that each row is copied before its place is overwritten.
    for (int k = count_; k >= n; --k) std::memcpy(at(k + 1), at(k), row_size_);
    std::memcpy(at(n), buffer_, row_size_);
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
    std::memcpy(buffer_, at(n), row_size_);
    return true;
}

// The buffer is the key and, on a match, receives the whole row; without one it stays as it was.
// With no key fields the first row matches.
bool Queue::get_by(std::span<const int> key_fields) {
    for (int k : key_fields)
        if (k < 0 || std::size_t(k) >= fields_.size()) return found(0);
    for (int n = 1; n <= count_; ++n) {
        bool equal = true;
        for (int k : key_fields) {
            const Field& f = fields_[std::size_t(k)];
            if (!same(field_var(at(n), f), field_var(buffer_, f))) {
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
    std::memcpy(at(current_), buffer_, row_size_);
    ++version_;
    return true;
}

bool Queue::remove() {
    if (!found(current_)) return false;
    for (int k = current_; k < count_; ++k) std::memcpy(at(k), at(k + 1), row_size_);
    --count_;
    // The last block goes once the others can hold every row: with 327 to a block, two blocks
    // become one when count_ falls to 327.
    if (count_ <= (int(blocks_.size()) - 1) * rows_per_block_) blocks_.pop_back();
    current_ = 0;
    ++version_;
    return true;
}

void Queue::free() {
    blocks_.clear();
    held_.clear();
    count_ = 0;
    current_ = 0;
    ++version_;
}

// Leaves the current row and the error code alone. The pointer is to the stored row itself, so
// insert, remove or free can change or release what it points at.
const char* Queue::row(int n) const {
    return n >= 1 && n <= count_ ? at(n) : nullptr;
}

}  // namespace rt
