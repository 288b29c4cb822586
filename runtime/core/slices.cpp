// The pacing of long work: slices by the clock or by units of work, and the holds a test puts
// between them. A held thread really waits (parks), so the event loop runs idle meanwhile.
#include "runtime/core/slices.h"

#include <map>

#include "runtime/core/scheduler.h"

namespace rt {
namespace {

SlicePolicy& policy() {
    static SlicePolicy p;
    return p;
}

// The threads that wait in a hold now, with their work's flag.
std::map<ThreadId, bool*>& holding() {
    static std::map<ThreadId, bool*> h;
    return h;
}

// A hold's entry lasts exactly as long as its wait, also when the thread is unwound in it.
struct Waiting {
    ThreadId thread;
    Waiting(ThreadId t, bool* held) : thread(t) { holding()[t] = held; }
    ~Waiting() { holding().erase(thread); }
};

constexpr int64_t clock_every = 1024;

}  // namespace

void set_slice_policy(const SlicePolicy& p) {
    policy() = p;
    for (auto [thread, held] : std::map(holding())) release_slice(thread);
}

const SlicePolicy& slice_policy() {
    return policy();
}

void Slices::start() {
    began_ = clock_now();
    units_ = 0;
    over_ = false;
}

bool Slices::due() {
    if (over_) return true;
    const SlicePolicy& p = policy();
    ++units_;
    if (p.units > 0)
        over_ = units_ >= p.units;
    else if (units_ % clock_every == 0)
        over_ = clock_now() - began_ >= p.length;
    return over_;
}

void Slices::pause() {
    if (!policy().hold || !on_window_thread()) {
        held_ = false;
        yield_turn();
        return;
    }
    held_ = true;
    Waiting waiting(current_thread(), &held_);
    sched::park();
}

bool slice_held(ThreadId t) {
    return holding().count(t) != 0;
}

void release_slice(ThreadId t) {
    auto it = holding().find(t);
    if (it == holding().end()) return;
    *it->second = false;
    sched::wake(t);
}

}  // namespace rt
