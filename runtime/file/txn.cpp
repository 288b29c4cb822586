// Locks, batches and transactions. All three hold one write transaction of the file's
// connection, counted so that they nest; a transaction over several files is a
// savepoint in each, and a failed begin makes every file of it refuse work until it ends. In a
// batch, merges wait to be written many in one statement: a statement costs several times the
// work of one record more.
#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "runtime/file/impl.h"

namespace rt {
using namespace fimpl;

bool File::Impl::hold(int wait_ms) {
    release_reads();
    if (holds == 0) {
        db->wait_when_busy(wait_ms);
        bool begun = run(fdrv::BeginWrite);
        db->wait_when_busy(default_wait_ms);
        if (!begun) return db->fail();
    }
    ++holds;
    return true;
}

bool File::Impl::release() {
    wrote(def.label);  // a write transaction's end, which may undo what it wrote
    if (--holds > 0) return true;
    reset_live();
    if (run(fdrv::Commit)) return true;
    db->fail();
    if (db->in_transaction()) run(fdrv::Rollback);
    return false;
}

// Ends this file's part of a transaction, keeping or undoing its work.
bool File::Impl::leave(bool keep) {
    reset_live();
    logged = false;
    bool left = keep ? run(fdrv::Release) : run(fdrv::RollbackTo) && run(fdrv::Release);
    bool good = left || db->fail();
    return release() && good;
}

namespace fimpl {

Transaction& transaction() {
    static Transaction& t = *new Transaction;
    return t;
}

}  // namespace fimpl

void File::lock(int wait_seconds) {
    Impl& f = *impl_;
    Checked checked{f};
    if (!f.usable()) return;
    if (!f.locked && !f.hold(wait_seconds * 1000)) return;
    f.locked = true;
    err::ok();
}

void File::unlock() {
    Impl& f = *impl_;
    Checked checked{f};
    if (!f.usable()) return;
    if (f.locked) {
        f.locked = false;
        if (!f.release()) return;
    }
    err::ok();
}

void File::stream() {
    Impl& f = *impl_;
    Checked checked{f};
    if (!f.usable()) return;
    if (!f.streamed) {
        if (!f.hold(default_wait_ms)) return;
        f.merges_met = false;
    }
    f.streamed = true;
    err::ok();
}

void File::flush() {
    Impl& f = *impl_;
    Checked checked{f};
    if (!f.ready()) return;
    f.write_waiting();
    bool failed = std::exchange(f.merge_failed, false);
    if (f.streamed) {
        f.streamed = false;
        if (failed && f.holds == 1) {
            // Nothing of a batch whose writes failed is kept: it stands whole or not at all.
            f.holds = 0;
            f.reset_live();
            f.run(fdrv::Rollback);
        } else if (!f.release()) {
            return;
        }
    }
    if (failed)
        set_error(f.merge_failure);
    else
        err::ok();
}

bool File::batching() const {
    return impl_->streamed && !impl_->logged;
}

// ---- Merges -------------------------------------------------------------------------------------

// Only where no other unique key can refuse a record, so that a waiting merge cannot fail for
// what it holds, only for what fails the file.
bool File::Impl::may_wait(int key) const {
    auto unique = std::count_if(def.keys.begin(), def.keys.end(), [](const KeyDef& d) { return d.unique; });
    return streamed && !logged && key_def(key).unique && unique == 1;
}

// Writes them in their order, in as few statements as their number has bits, so that a later
// merge of the same key values wins, and together, so that a server takes them in one round trip.
// With `later` the server may write them while the caller reads on through another file, the
// driver answering for all it was sent at the next call without it.
bool File::Impl::write_waiting(bool later) {
    if (waiting_count == 0 && sent_count == 0) return true;
    bool good = true;
    if (waiting_count > 0) {
        release_reads();
        wrote(def.label);
        good = write_merges(waiting, waiting_count, false, later);
        sent.insert(sent.end(), waiting.begin(), waiting.end());
        sent_count += std::exchange(waiting_count, 0);
        waiting.clear();
        if (good && later) return true;
    }
    good = db->answered() && good;
    std::vector<char> images = std::exchange(sent, {});
    return merges_written(good, images, std::exchange(sent_count, 0));
}

// Merges of distinct key values only add their records until one meets a record there; from then
// on, and where two meet the same key values, the batch writes its merges exactly.
bool File::Impl::write_merges(const std::vector<char>& images, int count, bool exact, bool later) {
    const std::size_t size = def.record_size + def.memo_size;
    const int params = int(def.fields.size()) + (def.memo_name ? 1 : 0);
    int most = std::min(merge_batch, std::max(1, merge_params / params));
    bool each_once = distinct(images);
    if (sql().merge_rows() > 0 && !each_once) most = std::min(most, sql().merge_rows());
    exact = exact || merges_met || !each_once;
    fimpl::Stmt* sized = exact ? exact_merges : merges;
    auto writes = [&] {
        const char* image = images.data();
        bool written = true;
        for (int left = count; written && left > 0;) {
            int i = merge_sizes - 1;
            while ((1 << i) > std::min(left, most)) --i;
            int n = 1 << i;
            fdrv::Statement* st = prepared(sized[i], [&] { return sql().merge(def, merge_key, n, exact); });
            for (int r = 0, param = 1; st && r < n; ++r, image += size)
                param = bind_image(*st, image, image + def.record_size, param);
            written = write(st, false);
            left -= n;
        }
        return written;
    };
    return later ? db->send_together(writes) : db->write_together(writes);
}

// Merges that only added their records fail as a duplicate where one met a record there (the
// file's only unique key is theirs); written again exactly, they rewrite it.
bool File::Impl::merges_written(bool good, const std::vector<char>& images, int count) {
    if (!good && error_code() == DuplicateKey && !merges_met) {
        merges_met = true;
        good = write_merges(images, count, true, false);
    }
    // The driver may undo the whole transaction for a full disk or an I/O error; the batch goes on
    // in one of its own again, so that its later writes are not kept one by one.
    if (!good && holds > 0 && !db->in_transaction()) {
        ErrorState e = error_state();
        run(fdrv::BeginWrite);
        set_error(e);
    }
    if (!good && !merge_failed) {
        merge_failed = true;
        merge_failure = error_state();
    }
    return good;
}

// Only for a key of numbers and dates, whose values are the same exactly when their bytes are.
bool File::Impl::distinct(const std::vector<char>& images) const {
    const KeyDef& key = key_def(merge_key);
    for (int c : key.components)
        if (def.fields[std::size_t(c)].type == Type::String) return false;
    const std::size_t size = def.record_size + def.memo_size;
    std::unordered_set<std::string> seen;
    for (const char* image = images.data(); image < images.data() + images.size(); image += size) {
        std::string values;
        for (int c : key.components) {
            const Field& f = def.fields[std::size_t(c)];
            values.append(image + f.offset, f.size);
        }
        if (!seen.insert(std::move(values)).second) return false;
    }
    return true;
}

void File::merge(Key k) {
    Impl& f = *impl_;
    Checked checked{f};
    if (!f.ready()) return;
    f.current = 0;
    if (f.merge_key != k.index) {
        if (!f.write_waiting()) return;
        f.finalize_merges();
        f.merge_key = k.index;
    }
    if (!f.may_wait(k.index)) {
        if (!f.writable()) return;
        fdrv::Statement* st =
            f.prepared(f.exact_merges[0], [&] { return f.sql().merge(f.def, k.index, 1, true); });
        if (st) f.bind_record(*st);
        f.write(st, false);
        return;
    }
    f.waiting.insert(f.waiting.end(), f.record, f.record + f.def.record_size);
    f.waiting.insert(f.waiting.end(), f.memo, f.memo + f.def.memo_size);
    if (++f.waiting_count < merge_batch || f.write_waiting(true)) err::ok();
}

namespace {

// Checks every file of a list when the operation over them returns.
struct CheckedAll {
    std::vector<File::Impl*> files;
    ~CheckedAll() {
        for (File::Impl* f : files) f->check();
    }
};

}  // namespace

void logout(int wait_seconds, std::initializer_list<File*> files) {
    CheckedAll checked;
    for (File* file : files) checked.files.push_back(impl_of(file));
    Transaction& t = transaction();
    if (t.active) {
        err::fail(TransactionActive);
        return;
    }
    t = Transaction{};
    t.active = true;
    for (File* file : files) {
        File::Impl* f = impl_of(file);
        if (!f->usable() || !f->hold(wait_seconds * 1000)) break;
        if (!f->run(fdrv::Savepoint)) {
            f->db->fail();
            f->release();
            break;
        }
        f->logged = true;
        t.files.push_back(f);
    }
    if (t.files.size() == files.size()) {
        err::ok();
        return;
    }
    // Undo the files that began; until commit or rollback, all of them refuse work.
    ErrorState e = error_state();
    for (File::Impl* f : t.files) f->leave(false);
    t.files.clear();
    t.failed = true;
    t.failure = e;
    for (File* file : files) {
        File::Impl* f = impl_of(file);
        f->refused = f->db != nullptr;
        f->refusal = e;
        if (f->refused) t.files.push_back(f);
    }
    set_error(e);
}

namespace {
void end_transaction(bool keep) {
    Transaction& t = transaction();
    if (!t.active) {
        err::fail(NoTransaction);
        return;
    }
    Transaction done = std::exchange(t, Transaction{});
    CheckedAll checked{done.files};
    bool good = true;
    ErrorState first;
    for (File::Impl* f : done.files) {
        if (done.failed) {
            f->refused = false;
            continue;
        }
        if (!f->leave(keep) && good) {
            good = false;
            first = error_state();
        }
    }
    if (!good)
        set_error(first);
    else if (done.failed && keep)
        set_error(done.failure);
    else
        err::ok();
}
}  // namespace

void commit() {
    end_transaction(true);
}
void rollback() {
    end_transaction(false);
}

}  // namespace rt
