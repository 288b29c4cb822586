// A dialog a window thread waits on (core/dialog_wait.h).
#include "runtime/core/dialog_wait.h"

#include <QDialog>

#include "runtime/core/scheduler.h"
#include "runtime/core/threads.h"

namespace rt {

WaitedDialog::WaitedDialog(QDialog* dialog) : dialog_(dialog) {
    dialog->setWindowModality(Qt::NonModal);
}

WaitedDialog::~WaitedDialog() {
    // An unwind out of park() skips the disconnect in wait(), and the lambda would then write to a
    // result that is gone.
    QObject::disconnect(finished_);
    if (dialog_) {
        dialog_->hide();
        dialog_->deleteLater();
    }
}

int WaitedDialog::wait() {
    ThreadId owner = current_thread();
    // Below zero means unanswered, so a wake for another reason parks again; Rejected is 0 and
    // ends the loop.
    int result = -1;
    finished_ = QObject::connect(dialog_, &QDialog::finished, [&result, owner](int r) {
        result = r;
        sched::wake(owner);
    });
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
    while (result < 0 && dialog_) sched::park();
    QObject::disconnect(finished_);
    // Still -1 when the dialog was destroyed unanswered.
    return result < 0 ? QDialog::Rejected : result;
}

}  // namespace rt
