#include "base/ui/MessageDialog.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <memory>
#include <string_view>
#include <utility>

namespace {

QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void ShowMessage(QWidget* parent, const QString& message, const QString& caption) {
  CMessage dialog(message, caption, parent);
  dialog.exec();
}

bool OnUserInterfaceThread(const QCoreApplication& application) {
  return QThread::currentThread() == application.thread();
}

}  // namespace

CMessage::CMessage(const QString& message, const QString& caption, QWidget* parent) : QMessageBox(parent) {
  setWindowTitle(caption);
  setIcon(QMessageBox::NoIcon);
  setTextFormat(Qt::PlainText);
  setText(message);
  setTextInteractionFlags(Qt::TextSelectableByMouse);
  setStandardButtons(QMessageBox::Ok);
}

MessageDialogSink MakeMessageDialogSink(QWidget* parent) {
  // The guarded pointer is read only on the user-interface thread, where the parent lives and
  // dies; other threads only pass on the shared holder.
  auto guardedParent = std::make_shared<const QPointer<QWidget>>(parent);
  return [guardedParent](std::string_view message, std::string_view caption) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) return;  // shutting down: the log still has the message
    // The texts are copied now; the caller's views end with its call.
    auto show = [guardedParent, message = ToQString(message), caption = ToQString(caption)] {
      ShowMessage(guardedParent->data(), message, caption);
    };
    if (OnUserInterfaceThread(*application)) {
      show();
    } else {
      QMetaObject::invokeMethod(application, std::move(show), Qt::QueuedConnection);
    }
  };
}
