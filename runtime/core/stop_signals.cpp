// The stop signals: a handler that does only what a handler may (note the number, write a byte
// to a pipe), and the pipe's reader in the event loop that calls the program's way to stop.
#include "runtime/core/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstring>

namespace rt {

namespace {

constexpr int stop_signals[] = {SIGTERM, SIGINT, SIGHUP};

volatile std::sig_atomic_t caught = 0;
int wake_pipe[2] = {-1, -1};

void on_signal(int signal) {
    int saved = errno;
    if (caught == 0) caught = signal;
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(wake_pipe[1], &byte, 1);  // a full pipe has woken it already
    errno = saved;
}

struct Stopper {
    std::function<void(int)> on_stop;
    QSocketNotifier* notifier = nullptr;
    bool called = false;
};

Stopper& stopper() {
    static Stopper& s = *new Stopper;
    return s;
}

}  // namespace

void catch_stop_signals(std::function<void(int)> on_stop) {
    Stopper& s = stopper();
    s.on_stop = std::move(on_stop);
    if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
    if (!s.notifier && wake_pipe[0] >= 0 && QCoreApplication::instance()) {
        s.notifier = new QSocketNotifier(wake_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(s.notifier, &QSocketNotifier::activated, [] {
            char bytes[64];
            while (read(wake_pipe[0], bytes, sizeof bytes) > 0) {
            }
            Stopper& s = stopper();
            if (caught && s.on_stop && !std::exchange(s.called, true)) s.on_stop(caught);
        });
    }
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : stop_signals) sigaction(signal, &action, nullptr);
}

int stop_signal() {
    return caught;
}

std::string stop_signal_text(int signal) {
    const char* abbrev = sigabbrev_np(signal);
    return std::string("Stopped by ") + (abbrev ? "SIG" + std::string(abbrev) : std::to_string(signal)) +
           " (" + strsignal(signal) + ")";
}

}  // namespace rt
