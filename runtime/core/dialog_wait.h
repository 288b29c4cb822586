// A dialog of Qt's own (the print dialog, the save dialog) that the calling window thread waits
// on, as on a message box: shown non-modal, the thread parked until it is answered, the other
// threads running on meanwhile. No exec() and no loop of its own.
#pragma once

#include <QPointer>

class QDialog;

namespace rt {

class WaitedDialog {
  public:
    explicit WaitedDialog(QDialog* dialog);  // made by the caller, over dialog_parent()
    ~WaitedDialog();                         // the dialog goes, also when the thread is unwound
    WaitedDialog(const WaitedDialog&) = delete;
    WaitedDialog& operator=(const WaitedDialog&) = delete;

    // Shows it and waits for the answer: QDialog::Accepted or Rejected. The dialog stays until
    // this goes, for the caller to read what was chosen.
    // Yields: other window threads may run.
    int wait();

  private:
    QPointer<QDialog> dialog_;
    QMetaObject::Connection finished_;
};

}  // namespace rt
