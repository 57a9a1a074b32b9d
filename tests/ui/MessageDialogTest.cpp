// The dialog half of the message reporter.

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

#include "comm/MessageLog.h"
#include "comm/Trace.h"
#include "base/ui/MessageDialog.h"

namespace {

// What the operator saw of one message dialog; the dialog is closed with its OK button as
// soon as it shows.
struct SeenDialog {
  // caption is the window title; reporterHadReturned is the worker's flag as read at the moment
  // the dialog was seen.
  QString caption;
  QString text;
  Qt::TextFormat format = Qt::AutoText;
  bool onUserInterfaceThread = false;
  bool reporterHadReturned = false;
};

class DialogCloser : public QObject {
 public:
  // Polls every 10 ms. A modal dialog's event loop still runs this timer, so the closer can close
  // dialogs shown by a blocking call on the user interface thread.
  explicit DialogCloser(const std::atomic<bool>* reporterReturned = nullptr) : m_reporterReturned(reporterReturned) {
    connect(&m_timer, &QTimer::timeout, this, &DialogCloser::CloseVisibleDialog);
    m_timer.start(10);
  }
  const QList<SeenDialog>& Seen() const { return m_seen; }

 private:
  // Records the first visible CMessage and clicks its OK button, at most one dialog per tick.
  void CloseVisibleDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<CMessage*>(widget);
      if (dialog == nullptr || !dialog->isVisible()) continue;
      m_seen.append({dialog->windowTitle(), dialog->text(), dialog->textFormat(),
                     dialog->thread() == QApplication::instance()->thread(),
                     m_reporterReturned != nullptr && m_reporterReturned->load()});
      QTest::mouseClick(dialog->button(QMessageBox::Ok), Qt::LeftButton);
      return;
    }
  }

  // May be null, in which case reporterHadReturned is recorded as false.
  const std::atomic<bool>* m_reporterReturned;
  QTimer m_timer;
  QList<SeenDialog> m_seen;
};

// Returns empty when no message log file was written.
QString ReadLog(const QTemporaryDir& folder) {
  QFile file(QString::fromStdString(CMessageLog::PathIn(folder.path().toStdString()).string()));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

}  // namespace

class MessageDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void reportOnTheUserInterfaceThreadShowsModally_data();
  void reportOnTheUserInterfaceThreadShowsModally();
  void reportFromAWorkerIsShownOnTheUserInterfaceThread();

 private:
  std::unique_ptr<QTemporaryDir> m_folder;
  std::unique_ptr<CTrace> m_trace;
  std::unique_ptr<QWidget> m_parent;
};

void MessageDialogTest::init() {
  m_folder = std::make_unique<QTemporaryDir>();
  QVERIFY(m_folder->isValid());
  // The trace owns the message log, which writes into this test's own folder; the dialog reporter
  // is installed on the trace with a parent widget.
  m_trace = std::make_unique<CTrace>(CTrace::kMinimumCapacity);
  m_trace->SetMessageLog(std::make_unique<CMessageLog>(CMessageLog::PathIn(m_folder->path().toStdString())));
  m_parent = std::make_unique<QWidget>();
  InstallMessageDialog(*m_trace, m_parent.get());
}

void MessageDialogTest::cleanup() {
  // The trace goes first, so its message log is closed before the folder it writes into is
  // removed.
  m_trace.reset();
  m_parent.reset();
  m_folder.reset();
}

void MessageDialogTest::reportOnTheUserInterfaceThreadShowsModally_data() {
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("title");
  QTest::addColumn<QString>("caption");
  // An empty title gives the default caption; a given title becomes the caption unchanged.
  QTest::newRow("own caption") << "Cannot open C:/drives/a.cns" << QString() << "Z520 OC Tools";
  QTest::newRow("given title") << "The file is not a CNS file" << "Open File" << "Open File";
  // A name that looks like markup must show as it is, not as bold text.
  QTest::newRow("markup stays text") << "<b>PDID 17</b> & more" << "CNS Failure" << "CNS Failure";
}

void MessageDialogTest::reportOnTheUserInterfaceThreadShowsModally() {
  QFETCH(QString, message);
  QFETCH(QString, title);
  QFETCH(QString, caption);
  DialogCloser closer;
  // On the user interface thread the call shows the dialog modally and returns true only after it
  // closed, so the closer has already seen it.
  QVERIFY(m_trace->ReportMessage(message.toStdString(), title.toStdString()));

  // Shown and closed before ReportMessage returned.
  QCOMPARE(closer.Seen().size(), 1);
  const SeenDialog& seen = closer.Seen().front();
  QCOMPARE(seen.caption, caption);
  QCOMPARE(seen.text, message);
  // Plain text format keeps the markup row from rendering as rich text.
  QCOMPARE(seen.format, Qt::PlainText);
  QVERIFY(ReadLog(*m_folder).contains(message));
}

void MessageDialogTest::reportFromAWorkerIsShownOnTheUserInterfaceThread() {
  // Set by the worker once ReportMessage returns and read by the closer on the user interface
  // thread, hence atomic.
  std::atomic<bool> returned{false};
  DialogCloser closer(&returned);
  std::thread worker([&] {
    m_trace->ReportMessage("Erase failed: no response", "Erase All MT Failure");
    returned = true;
  });

  // QTRY keeps the event loop running, which lets the worker's message reach the user interface
  // thread and be shown there.
  QTRY_COMPARE_WITH_TIMEOUT(closer.Seen().size(), qsizetype(1), 10000);
  worker.join();
  const SeenDialog& seen = closer.Seen().front();
  QCOMPARE(seen.caption, QStringLiteral("Erase All MT Failure"));
  QCOMPARE(seen.text, QStringLiteral("Erase failed: no response"));
  QVERIFY2(seen.onUserInterfaceThread, "the dialog was made on the worker's thread");
  // The worker's call must have returned by the time the dialog shows, so reporting from a worker
  // does not wait for the operator.
  QVERIFY2(seen.reporterHadReturned, "the worker waited for the operator");

  // Multiline mode lets ^ and $ match each line of the log. Each line is expected as three
  // dash-separated and three colon-separated two-digit fields, then the message, with an optional
  // CR.
  static const QRegularExpression stampedLine(
      QStringLiteral("^\\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d Erase failed: no response\\r?$"),
      QRegularExpression::MultilineOption);
  QVERIFY(stampedLine.match(ReadLog(*m_folder)).hasMatch());
}

// QTEST_MAIN creates the QApplication that the dialogs and the closer's timer need.
QTEST_MAIN(MessageDialogTest)
#include "MessageDialogTest.moc"
