// The save dialog: Qt's file dialog, the platform's own where it has one, shown non-modal over the
// window the frame names; the thread parks until it is answered. Qt's question whether to replace
// a file that is there would run a loop of its own, so the caller asks that in a box instead.
#include "runtime/window/file_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>

#include "runtime/core/program.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/threads.h"
#include "runtime/core/values.h"

namespace rt {

std::string ask_save_file(std::string_view title, std::string_view suggested, std::string_view filter) {
    ensure_started();
    ThreadId owner = current_thread();
    // The dialog lives as long as the call: a thread unwound while it waits takes it away too.
    struct Guard {
        QPointer<QFileDialog> dialog;
        QMetaObject::Connection finished;
        ~Guard() {
            QObject::disconnect(finished);
            if (dialog) {
                dialog->hide();
                dialog->deleteLater();
            }
        }
    } g;
    g.dialog = new QFileDialog(dialog_parent(), from_latin1(title), QDir::currentPath(), from_latin1(filter));
    g.dialog->setWindowModality(Qt::NonModal);
    g.dialog->setAcceptMode(QFileDialog::AcceptSave);
    g.dialog->setFileMode(QFileDialog::AnyFile);
    g.dialog->setOption(QFileDialog::DontConfirmOverwrite);
    g.dialog->selectFile(from_latin1(suggested));
    int result = -1;
    g.finished = QObject::connect(g.dialog, &QDialog::finished, [&result, owner](int r) {
        result = r;
        sched::wake(owner);
    });
    g.dialog->show();
    g.dialog->raise();
    g.dialog->activateWindow();
    while (result < 0) sched::park();
    QStringList chosen = g.dialog->selectedFiles();
    if (result != QDialog::Accepted || chosen.isEmpty()) return {};
    return QFile::encodeName(chosen.front()).toStdString();
}

}  // namespace rt
