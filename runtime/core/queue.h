// In-memory tables of fixed-size rows. The program owns the row buffer, as it owns a file's record
// buffer: every read fills it and every write takes from it. Rows are numbered from 1. Reads, put
// and remove set the error code: NoError, or EntryNotFound (error.h). The rows are kept in blocks
// of a fixed size, so that a growing queue never copies the rows it has, and no more than one
// block is partly empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "runtime/core/values.h"

namespace rt {

class Queue {
  public:
    Queue(void* buffer, std::size_t row_size, std::vector<Field> fields = {});

    int count() const { return count_; }
    void append();       // the buffer as the last row, which becomes current
    void insert(int n);  // the buffer as row n (n < 1 inserts first, n > count appends)
    bool get(int n);     // row n into the buffer; out of range: EntryNotFound, no current row
    bool get_by(std::span<const int> key_fields);  // first row equal to the buffer on those fields
    bool put();     // rewrites the current row; EntryNotFound when there is none
    bool remove();  // deletes the current row, leaving none; EntryNotFound when there is none
    void free();    // removes all rows
    int pointer() const { return current_; }  // current row number, 0 when none

    const char* row(int n) const;  // read-only row n, nullptr when out of range
    const std::vector<Field>& fields() const { return fields_; }
    std::size_t row_size() const { return row_size_; }
    uint64_t version() const { return version_; }  // changes whenever the rows change
    char* buffer() const { return buffer_; }

    // Keeps something the rows refer to (the files their names point at) until free() or the
    // queue's end; whoever else holds it keeps it too.
    void hold(std::shared_ptr<const void> resource) { held_.push_back(std::move(resource)); }

  private:
    char* at(int n) const;  // row n's place in its block
    bool found(int n);

    char* buffer_;
    std::size_t row_size_;
    std::vector<Field> fields_;
    int rows_per_block_;
    std::vector<std::unique_ptr<char[]>> blocks_;  // count_ rows of row_size_ bytes, in order
    int count_ = 0;
    int current_ = 0;
    uint64_t version_ = 0;
    std::vector<std::shared_ptr<const void>> held_;
};

}  // namespace rt
