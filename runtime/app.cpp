// Running a program: the single-instance rule over a local socket, and the first window thread.
#include "app.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMainWindow>

#include <unistd.h>

#include "scheduler.h"
#include "window_impl.h"

namespace rt {
namespace {

// One running instance per program, user and data folder.
QString instance_name() {
    QByteArray folder = QDir::current().canonicalPath().toUtf8();
    QString hash = QCryptographicHash::hash(folder, QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("%1-%2-%3").arg(QString::fromStdString(program().name)).arg(getuid()).arg(hash);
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
    QString name = instance_name();
    s.connectToServer(name);
    if (!s.waitForConnected(1000)) return false;
    s.write("raise\n");
    s.waitForBytesWritten(1000);
    s.waitForReadyRead(2000);  // the answer tells that the frame was brought forward
    return true;
}

void serve_instance() {
    QString name = instance_name();
    auto* server = new QLocalServer(qApp);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name)) {
        QLocalServer::removeServer(name);  // left behind by an instance that crashed
        server->listen(name);
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server] {
        while (QLocalSocket* s = server->nextPendingConnection()) {
            QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            QObject::connect(s, &QLocalSocket::readyRead, s, [s] {
                if (!s->readAll().startsWith("raise")) return;
                bring_frame_to_front();
                s->write("ok\n");
                s->flush();
            });
        }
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
    ThreadId first = start(std::move(body), 0);
    sched::run_until([first] { return !thread_alive(first) || sched::halted(); });
    sched::end_all_threads();
    return 0;
}

}  // namespace rt
