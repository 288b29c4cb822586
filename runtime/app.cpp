// Running a program: the single-instance rule over a local socket, and the first window thread.
#include "runtime/app.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMainWindow>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "runtime/core/scheduler.h"
#include "runtime/core/stop_signals.h"
#include "runtime/report/page_folder.h"
#include "runtime/window/impl.h"

namespace rt {
namespace {

// One running instance per program, user and data folder: the name of its socket.
QString instance_name() {
    QByteArray folder = QDir::current().canonicalPath().toUtf8();
    QString hash = QCryptographicHash::hash(folder, QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("%1-%2-%3").arg(QString::fromStdString(program().name)).arg(getuid()).arg(hash);
}

// A folder only this user can reach: $XDG_RUNTIME_DIR, else one of the user's own in the
// temporary folder. A folder of another owner, or one open to others, is never used.
QString private_folder() {
    auto own = [](const QByteArray& path) {
        struct stat st;
        return lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
               (st.st_mode & 077) == 0;
    };
    QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/') && own(runtime)) return QFile::decodeName(runtime);
    QByteArray folder = QFile::encodeName(QStringLiteral("%1/%2-%3")
                                              .arg(QDir::tempPath(), QString::fromStdString(program().name))
                                              .arg(getuid()));
    mkdir(folder.constData(), 0700);  // or it is there already
    return own(folder) ? QFile::decodeName(folder) : QString();
}

// The socket's path; empty when there is no private folder, and the program then runs without
// the single-instance rule rather than trust a place others can reach.
QString instance_path() {
    QString folder = private_folder();
    return folder.isEmpty() ? folder : folder + "/" + instance_name();
}

// Either side trusts the other only when it runs as the same user.
bool peer_is_user(const QLocalSocket& s) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(int(s.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 &&
           cred.uid == getuid();
}

bool connect_to_instance(QLocalSocket& s, const QString& path) {
    s.connectToServer(path);
    return s.waitForConnected(1000) && peer_is_user(s);
}

void bring_frame_to_front() {
    Window::Impl* f = frame_window();
    if (!f || !f->frame) return;
    QMainWindow* mw = f->frame;
    if (mw->isMinimized()) mw->setWindowState((mw->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    mw->show();
    mw->raise();
    mw->activateWindow();
}

}  // namespace

// A second start hands its request to the first over a local socket and ends.
bool hand_to_running_instance() {
    QLocalSocket s;
    QString path = instance_path();
    if (path.isEmpty() || !connect_to_instance(s, path)) return false;
    s.write("raise\n");
    s.waitForBytesWritten(1000);
    s.waitForReadyRead(2000);  // the answer tells that the frame was brought forward
    return true;
}

void serve_instance() {
    QString path = instance_path();
    if (path.isEmpty()) return;
    auto* server = new QLocalServer(qApp);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        // Left behind by an instance that was killed, unless one of ours started at this moment.
        QLocalSocket other;
        if (connect_to_instance(other, path)) return;
        QLocalServer::removeServer(path);
        server->listen(path);
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server] {
        while (QLocalSocket* s = server->nextPendingConnection()) {
            QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            if (!peer_is_user(*s)) {
                s->abort();
                continue;
            }
            QObject::connect(s, &QLocalSocket::readyRead, s, [s] {
                if (!s->readAll().startsWith("raise")) return;
                bring_frame_to_front();
                s->write("ok\n");
                s->flush();
            });
        }
    });
}

void halt_on_stop_signals() {
    catch_stop_signals([](int signal) {
        std::string text = stop_signal_text(signal);
        std::fprintf(stderr, "%s: %s\n", program().name.c_str(), text.c_str());
        sched::set_halted(text);
        remove_page_folders();
    });
}

int run_program(int argc, char** argv, const ProgramInfo& info, std::function<void()> body) {
    set_program(info);
    static int app_argc;
    app_argc = argc;
    auto* app = new QApplication(app_argc, argv);
    app->setQuitOnLastWindowClosed(false);
    app->setApplicationName(QString::fromStdString(info.name));
    if (hand_to_running_instance()) return 0;
    serve_instance();
    halt_on_stop_signals();
    ThreadId first = start(std::move(body), 0);
    sched::run_until([first] { return !thread_alive(first) || sched::halted(); });
    sched::end_all_threads();
    remove_page_folders();
    return stop_signal() ? 128 + stop_signal() : 0;
}

int run_on_window_thread(std::function<int()> body) {
    ensure_started();
    int result = 0;
    ThreadId t = start([&] { result = body(); }, 0);
    sched::run_until([t] { return !thread_alive(t); });
    return result;
}

}  // namespace rt
