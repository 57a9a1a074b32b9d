#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>
#include <string_view>

class QWidget;

// The dialog of a reported message: the message as plain text (a file name or a drive's
// text never turns into markup) and an "OK" button, under the report's title or
// "Z520 OC Tools".
class CMessage : public QMessageBox {
  Q_OBJECT

 public:
  CMessage(const QString& message, const QString& caption, QWidget* parent = nullptr);
};

using MessageDialogSink = std::function<void(std::string_view message, std::string_view caption)>;

// Makes a message reporter (the history's, or any with SetMessageSink) show every reported message in a CMessage over the
// parent (which may be null or go away first; the message is then shown without it).
//
// On the user-interface thread the dialog is modal and ReportMessage returns once the
// operator has closed it. From any other thread the dialog is queued to the user-interface
// thread and the reporting worker carries on at once: a worker never creates windows, and it
// never waits for the operator, because the user-interface thread may at that moment be
// joining that very worker (Cancel in "Task Progress") and would then wait for ever. The
// message log is written before either, on the reporting thread.
MessageDialogSink MakeMessageDialogSink(QWidget* parent);

template <class Reporter>
void InstallMessageDialog(Reporter& reporter, QWidget* parent) {
  reporter.SetMessageSink(MakeMessageDialogSink(parent));
}
