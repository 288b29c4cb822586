// The save dialog: Qt's file dialog, the platform's own where it has one, over the window the frame
// names, which the thread waits on (core/dialog_wait.h). Qt's question whether to replace
// a file that is there would run a loop of its own, so the caller asks that in a box instead.
#include "runtime/window/file_dialog.h"

#include <QDir>
#include <QFileDialog>

#include "runtime/core/dialog_wait.h"
#include "runtime/core/program.h"
#include "runtime/core/values.h"

namespace rt {

std::string ask_save_file(std::string_view title, std::string_view suggested, std::string_view filter) {
    ensure_started();
    auto* dialog =
        new QFileDialog(dialog_parent(), from_latin1(title), QDir::currentPath(), from_latin1(filter));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->selectFile(from_latin1(suggested));
    WaitedDialog waited(dialog);
    int result = waited.wait();
    QStringList chosen = dialog->selectedFiles();
    if (result != QDialog::Accepted || chosen.isEmpty()) return {};
    return QFile::encodeName(chosen.front()).toStdString();
}

}  // namespace rt
