// The scheduler: window threads are Boost.Context fibers resumed from the application's one event
// loop. A fiber runs until it waits (park), which switches back here; an event for one of its
// windows wakes it, and the pump resumes it from the top of the event loop, never from inside a
// widget's own event handling.
#include <boost/context/fiber.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "runtime/core/program.h"
#include "runtime/core/scheduler.h"

namespace ctx = boost::context;

namespace rt {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t min_stack = 8u << 20;  // ASan's redzones need room
#else
constexpr std::size_t min_stack = 1u << 20;
#endif

// AddressSanitizer must hear of every switch of stacks, or it takes the fibers' frames for
// overflows of the main stack. The main context's bounds are learnt on the first switch.
#if defined(__SANITIZE_ADDRESS__)
struct StackSwitch {
    static inline const void* main_bottom = nullptr;
    static inline std::size_t main_size = 0;
    static void to(void** fake, const void* bottom, std::size_t size) {
        __sanitizer_start_switch_fiber(fake, bottom, size);
    }
    static void arrived(void* fake) { __sanitizer_finish_switch_fiber(fake, nullptr, nullptr); }
    static void arrived_from_main(void* fake) {
        __sanitizer_finish_switch_fiber(fake, &main_bottom, &main_size);
    }
    // A thread's stack goes back to the system with the redzones of the frames it left behind
    // (a thread unwound, or ended while switched away) still marked, and memory mapped there later
    // (SQLite's shared memory of a WAL file, say) would be taken for that stack.
    static void freed(const void* bottom, std::size_t size) { __asan_unpoison_memory_region(bottom, size); }
};
#else
struct StackSwitch {
    static inline const void* main_bottom = nullptr;
    static inline std::size_t main_size = 0;
    static void to(void**, const void*, std::size_t) {}
    static void arrived(void*) {}
    static void arrived_from_main(void*) {}
    static void freed(const void*, std::size_t) {}
};
#endif

struct HaltUnwind {};

struct Thread {
    ThreadId id = 0;
    std::function<void()> procedure;
    ctx::fiber fiber;  // the suspended thread
    ctx::fiber back;   // the scheduler, while the thread runs
    bool queued = false;
    bool done = false;
    const void* stack_bottom = nullptr;
    std::size_t stack_size = 0;
    void* fake_stack = nullptr;  // the sanitizer's, while the thread is switched out
};

// A guard-paged stack that remembers where it is, for the sanitizer's switch notes.
struct ThreadStack {
    ctx::protected_fixedsize_stack inner;
    Thread* thread;
    ctx::stack_context allocate() {
        ctx::stack_context sc = inner.allocate();
        thread->stack_bottom = static_cast<char*>(sc.sp) - sc.size;
        thread->stack_size = sc.size;
        return sc;
    }
    void deallocate(ctx::stack_context& sc) noexcept {
        StackSwitch::freed(static_cast<char*>(sc.sp) - sc.size, sc.size);
        inner.deallocate(sc);
    }
};

class Pump : public QObject {
  public:
    bool event(QEvent* e) override;
};

struct State {
    std::map<ThreadId, std::unique_ptr<Thread>> threads;
    std::deque<Thread*> ready;
    Thread* running = nullptr;
    ThreadId next_id = 1;
    ThreadId last_ran = 0;
    uint64_t turns = 0;

    Pump* pump = nullptr;
    bool pump_posted = false;
    bool loop_running = false;
    bool main_woken = false;
    bool unwinding = false;
    std::function<bool()> main_condition;

    bool halted = false;
    std::string halt_text;

    std::vector<std::function<void(ThreadId, ThreadId)>> switch_hooks;
    std::vector<std::function<void()>> turn_end_hooks;
    std::vector<std::function<void(ThreadId)>> end_hooks;
};

State& S() {
    static State s;
    return s;
}

const QEvent::Type pump_event = QEvent::Type(QEvent::registerEventType());
const QEvent::Type probe_event = QEvent::Type(QEvent::registerEventType());

void post_pump() {
    State& s = S();
    if (s.pump_posted) return;
    ensure_started();
    if (!s.pump) s.pump = new Pump;
    s.pump_posted = true;
    QCoreApplication::postEvent(s.pump, new QEvent(pump_event));
}

// The code of thread `to` is about to run.
void switch_to(ThreadId to) {
    State& s = S();
    if (s.last_ran == to) return;
    ThreadId from = s.last_ran;
    s.last_ran = to;
    for (auto& h : s.switch_hooks) h(from, to);
}

void end_turn() {
    for (auto& h : S().turn_end_hooks) h();
}

void finish(Thread* t) {
    State& s = S();
    std::erase(s.ready, t);
    ThreadId id = t->id;
    s.threads.erase(id);
    for (auto& h : s.end_hooks) h(id);
}

void check_main_condition() {
    State& s = S();
    if (s.main_condition && s.main_condition()) sched::wake(0);
}

void resume(Thread* t) {
    State& s = S();
    switch_to(t->id);
    s.running = t;
    void* fake = nullptr;
    StackSwitch::to(&fake, t->stack_bottom, t->stack_size);
    t->fiber = std::move(t->fiber).resume();
    StackSwitch::arrived(fake);
    s.running = nullptr;
    ++s.turns;
    if (t->done) finish(t);
    check_main_condition();
}

void run_ready() {
    State& s = S();
    s.pump_posted = false;
    // Only the threads ready now; those woken meanwhile get the next pump, after Qt's own events.
    std::size_t n = s.ready.size();
    while (n-- > 0 && !s.ready.empty() && !s.halted) {
        Thread* t = s.ready.front();
        s.ready.pop_front();
        t->queued = false;
        resume(t);
    }
    if (!s.ready.empty() && !s.halted) post_pump();
}

// Idle probes ride at the lowest priority, behind every event posted before them.
struct Probe : QEvent {
    uint64_t turns_seen;
    int quiet_rounds;
    bool* idle;
    Probe(uint64_t t, int q, bool* i) : QEvent(probe_event), turns_seen(t), quiet_rounds(q), idle(i) {}
};

void post_probe(uint64_t turns, int quiet, bool* idle) {
    QCoreApplication::postEvent(S().pump, new Probe(turns, quiet, idle), Qt::LowEventPriority - 10);
}

bool Pump::event(QEvent* e) {
    State& s = S();
    if (e->type() == pump_event) {
        run_ready();
        return true;
    }
    if (e->type() == probe_event) {
        auto* p = static_cast<Probe*>(e);
        bool quiet = s.ready.empty() && !s.pump_posted && p->turns_seen == s.turns;
        int rounds = quiet ? p->quiet_rounds + 1 : 0;
        if (rounds >= 3 || s.halted) {
            *p->idle = true;
            sched::wake(0);
        } else {
            // A zero timer lets pending timers and window-system work in before the next probe.
            uint64_t turns = s.turns;
            bool* idle = p->idle;
            QTimer::singleShot(0, s.pump, [turns, rounds, idle] { post_probe(turns, rounds, idle); });
        }
        return true;
    }
    return QObject::event(e);
}

}  // namespace

ThreadId current_thread() {
    Thread* t = S().running;
    return t ? t->id : 0;
}

bool on_window_thread() {
    return S().running != nullptr;
}

ThreadId start(std::function<void()> procedure, std::size_t stack_size) {
    State& s = S();
    auto t = std::make_unique<Thread>();
    Thread* raw = t.get();
    raw->id = s.next_id++;
    raw->procedure = std::move(procedure);
    ThreadStack stack{ctx::protected_fixedsize_stack(std::max(stack_size, min_stack)), raw};
    raw->fiber = ctx::fiber(std::allocator_arg, stack, [raw](ctx::fiber&& back) {
        StackSwitch::arrived_from_main(nullptr);
        raw->back = std::move(back);
        try {
            raw->procedure();
        } catch (const ctx::detail::forced_unwind&) {
            raw->done = true;
            StackSwitch::to(nullptr, StackSwitch::main_bottom, StackSwitch::main_size);
            throw;
        } catch (const HaltUnwind&) {
        } catch (const std::exception& e) {
            qFatal("window thread %d ended by an exception: %s", raw->id, e.what());
        }
        raw->done = true;
        end_turn();
        StackSwitch::to(nullptr, StackSwitch::main_bottom, StackSwitch::main_size);
        return std::move(raw->back);
    });
    s.threads.emplace(raw->id, std::move(t));
    sched::wake(raw->id);
    return raw->id;
}

bool thread_alive(ThreadId t) {
    return S().threads.count(t) != 0;
}

void yield_turn() {
    State& s = S();
    Thread* t = s.running;
    if (!t) return;
    // Queued behind the threads ready now; its pump comes after Qt's pending events.
    t->queued = true;
    s.ready.push_back(t);
    post_pump();
    sched::park();
}

void on_thread_switch(std::function<void(ThreadId, ThreadId)> hook) {
    S().switch_hooks.push_back(std::move(hook));
}
void on_turn_end(std::function<void()> hook) {
    S().turn_end_hooks.push_back(std::move(hook));
}
void on_thread_end(std::function<void(ThreadId)> hook) {
    S().end_hooks.push_back(std::move(hook));
}

namespace sched {

void park() {
    State& s = S();
    if (s.unwinding) return;
    end_turn();
    if (Thread* t = s.running) {
        StackSwitch::to(&t->fake_stack, StackSwitch::main_bottom, StackSwitch::main_size);
        try {
            t->back = std::move(t->back).resume();
        } catch (const ctx::detail::forced_unwind&) {
            StackSwitch::arrived_from_main(t->fake_stack);  // unwinding runs on this stack
            throw;
        }
        StackSwitch::arrived_from_main(t->fake_stack);
        return;
    }
    if (s.loop_running) qFatal("the main context cannot wait while the event loop runs");
    ensure_started();
    s.main_woken = false;
    while (!s.main_woken) {
        s.loop_running = true;
        QCoreApplication::exec();
        s.loop_running = false;
    }
    switch_to(0);
}

void wake(ThreadId id) {
    State& s = S();
    if (id == 0) {
        s.main_woken = true;
        if (s.loop_running) QCoreApplication::exit(0);
        return;
    }
    auto it = s.threads.find(id);
    if (it == s.threads.end()) return;
    Thread* t = it->second.get();
    if (t == s.running || t->queued || t->done) return;
    t->queued = true;
    s.ready.push_back(t);
    post_pump();
}

bool run_until(const std::function<bool()>& done, int timeout_ms, int poll_ms) {
    State& s = S();
    ensure_started();
    QTimer poll;
    poll.setInterval(poll_ms);
    QObject::connect(&poll, &QTimer::timeout, [] { check_main_condition(); });
    bool expired = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&expired] {
        expired = true;
        wake(0);
    });
    if (timeout_ms >= 0) deadline.start(timeout_ms);
    poll.start();
    auto saved = std::exchange(s.main_condition, done);
    while (!done() && !expired) park();
    s.main_condition = std::move(saved);
    return done();
}

void settle() {
    State& s = S();
    ensure_started();
    if (!s.pump) s.pump = new Pump;
    bool idle = false;
    post_probe(s.turns, 0, &idle);
    run_until([&idle] { return idle; });
}

void end_thread() {
    throw HaltUnwind{};
}

void end_all_threads() {
    State& s = S();
    s.unwinding = true;
    s.ready.clear();
    while (!s.threads.empty()) {
        Thread* t = s.threads.begin()->second.get();
        switch_to(t->id);
        s.running = t;
        ctx::fiber f = std::move(t->fiber);
        void* fake = nullptr;
        StackSwitch::to(&fake, t->stack_bottom, t->stack_size);
        f = {};  // unwinds the thread's stack
        StackSwitch::arrived(fake);
        s.running = nullptr;
        finish(t);
    }
    s.unwinding = false;
    switch_to(0);
}

bool halted() {
    return S().halted;
}
const std::string& halt_text() {
    return S().halt_text;
}
void set_halted(std::string text) {
    State& s = S();
    s.halted = true;
    s.halt_text = std::move(text);
    wake(0);
}

uint64_t turn_count() {
    return S().turns;
}

}  // namespace sched
}  // namespace rt
