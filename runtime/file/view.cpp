// Each window thread's view of every file: its own record and memo buffer, current record and
// sequential position, saved when another thread is about to run and given back when it runs
// again; and the turn's end, which lets go of what reads hold open.
#include <cstring>

#include "runtime/file/impl.h"

namespace rt {
using namespace fimpl;

void File::Impl::save(View& v) const {
    v.record.assign(record, record + def.record_size);
    if (def.memo_size) v.memo.assign(memo, memo + def.memo_size);
    v.current = current;
    v.version = version;
    v.skimmed = skimmed;
    v.current_image = current_image;
    v.place = place;
    v.generation = generation;
    v.row_test = row_test;
    v.tested = tested;
}

void File::Impl::restore(const View& v) {
    std::memcpy(record, v.record.data(), def.record_size);
    if (def.memo_size) std::memcpy(memo, v.memo.data(), def.memo_size);
    row_test = v.row_test;
    tested = v.tested;
    if (v.generation == generation) {
        current = v.current;
        version = v.version;
        skimmed = v.skimmed;
        current_image = v.current_image;
        place = v.place;
    } else {
        current = 0;
        position(unpositioned, From::Edges);
    }
}

void File::Impl::switch_thread(ThreadId from, ThreadId to) {
    release_reads();
    if (from == 0 || thread_alive(from)) save(views[from]);
    auto it = views.find(to);
    if (it != views.end()) {
        restore(it->second);
    } else {
        // A new thread starts from its starter's buffers and place, but tests no rows of its own.
        row_test = nullptr;
        tested = 0;
    }
    check();
}

namespace fimpl {

std::vector<File::Impl*>& all_files() {
    static std::vector<File::Impl*>& files = *new std::vector<File::Impl*>;
    return files;
}

File::Impl* impl_of(File* file) {
    for (File::Impl* f : all_files())
        if (f->self == file) return f;
    return nullptr;
}

void install_thread_hooks() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    on_turn_end([] {
        for (File::Impl* f : all_files()) f->release_reads();
    });
    on_thread_switch([](ThreadId from, ThreadId to) {
        for (File::Impl* f : all_files()) f->switch_thread(from, to);
    });
    on_thread_end([](ThreadId t) {
        for (File::Impl* f : all_files()) f->views.erase(t);
    });
}

}  // namespace fimpl

}  // namespace rt
