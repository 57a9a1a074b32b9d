// The user manual against the program it describes (every z520ctl command, every picture),
// and `z520octools --show`, which takes the manual's pictures, against the main window.
#include <QAction>
#include <QFile>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

#include <set>

#include "app/ui/HelpWindow.h"
#include "app/ui/MainFrame.h"
#include "app/ui/ShowWindow.h"
#include "app/ui/Z520App.h"
#include "cli/CommandRegistry.h"
#include "comm/ui/PacketDecodeDlg.h"
#include "status/ui/NavigationTree.h"

namespace {

// Returns an empty string when the resource cannot be opened, so the callers' checks fail on
// missing text.
QString Manual() {
  QFile file(":/help/Z520OCTools.html");
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The section of the manual that lists z520ctl's commands.
QString CommandSection(const QString& manual) {
  // The section runs from the h2 with id "ctl" up to the next "<h2 ". Searching from start + 1
  // skips the section's own heading.
  const auto start = manual.indexOf("<h2 id=\"ctl\">");
  return manual.mid(start, manual.indexOf("<h2 ", start + 1) - start);
}

}  // namespace

class ManualAndShowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { Q_INIT_RESOURCE(resources); }

  void theManualNamesEveryCommandAndNoOther() {
    const QString section = CommandSection(Manual());
    QVERIFY(!section.isEmpty());
    std::set<QString> commands;
    // Every registered command must appear either as "<code>name</code>" or as "<code>name "
    // followed by its arguments.
    for (const CliGroup& group : CliGroups())
      for (const CliCommand& command : group.commands) {
        const QString name = QString::fromUtf8(command.name.data(), static_cast<int>(command.name.size()));
        commands.insert(name);
        QVERIFY2(section.contains("<code>" + name + "</code>") || section.contains("<code>" + name + " "),
                 qPrintable("the manual does not describe z520ctl " + name));
      }
    // The first word of every command cell is a command the program has.
    static const QRegularExpression cell("<tr><td><code>([a-z-]+)");
    int cells = 0;
    for (auto it = cell.globalMatch(section); it.hasNext(); ++cells) {
      const QString name = it.next().captured(1);
      QVERIFY2(commands.count(name) == 1, qPrintable("the manual describes z520ctl " + name + ", which does not exist"));
    }
    // The section is expected to hold more than 20 command rows, so a pattern that matches nothing
    // cannot pass.
    QVERIFY(cells > 20);
  }

  void everyPictureOfTheManualShowsInTheHelpWindow() {
    CHelpWindow help(":/help/Z520OCTools.html");
    auto* browser = help.findChild<QTextBrowser*>();
    QVERIFY(browser != nullptr);
    static const QRegularExpression img("<img src=\"([^\"]+)\"");
    int pictures = 0;
    // Each img src is loaded through the help window's QTextBrowser, the way it resolves pictures
    // when showing the manual, and must give non-empty bytes.
    for (auto it = img.globalMatch(Manual()); it.hasNext(); ++pictures) {
      const QString source = it.next().captured(1);
      const QVariant picture = browser->loadResource(QTextDocument::ImageResource, QUrl(source));
      QVERIFY2(picture.isValid() && !picture.value<QByteArray>().isEmpty(), qPrintable(source + " does not load"));
    }
    QVERIFY(pictures >= 20);
  }

  void aManualLeftByAnOlderVersionIsReplaced() {
    QTemporaryDir folder;
    AppOptions options;
    options.dataDir = folder.path().toStdString();
    CZ520App app(options);
    const QString path = QString::fromStdString(app.HelpFilePath().string());
    // Two rounds: no file at all, then a file with other content. Both must end with the resource
    // manual written unchanged.
    for (const QByteArray& before : {QByteArray(), QByteArray("<html>an older manual</html>")}) {
      QFile::remove(path);
      if (!before.isEmpty()) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(before);
      }
      QString error;
      QVERIFY2(app.ExtractHelpFile(error), qPrintable(error));
      QFile written(path);
      QVERIFY(written.open(QIODevice::ReadOnly));
      QCOMPARE(QString::fromUtf8(written.readAll()), Manual());
    }
  }

  void showTakesTheKnownWindowsOnly() {
    const struct {
      QString argument;
      bool accepted;
      QString said;
    } cases[] = {
        {"scope", true, {}},
        {"drive-setup:Tuning", true, {}},
        {"io:2", true, {}},
        {"bogus", false, "Unknown window 'bogus'"},
        {"help", false, "the windows --show opens are main, status"},
    };
    // An accepted argument lands in options.show. An empty expected text is contained in any
    // message, so the first three cases only check acceptance.
    for (const auto& c : cases) {
      AppOptions options;
      QString message;
      QCOMPARE(CZ520App::ParseArguments({"--show", c.argument}, options, message), c.accepted);
      if (c.accepted) QCOMPARE(options.show, c.argument);
      QVERIFY2(message.contains(c.said), qPrintable(message));
    }
  }

  void showOpensThePageAndTabThenAWindow() {
    QTemporaryDir folder;
    AppOptions options;
    options.dataDir = folder.path().toStdString();
    options.simulate = true;
    // The in-house flag is set so every menu item a showable window names exists.
    options.inHouse = true;
    CZ520App app(options);
    CMainFrame frame(app);
    frame.show();
    // A window with an empty menu text has no menu item to check.
    for (const QString& name : ShowableWindows()) {
      const QString menuText = MenuTextOfWindow(name);
      QVERIFY2(menuText.isEmpty() || frame.Action(menuText) != nullptr, qPrintable(name + ": no menu item " + menuText));
    }

    ShowWindowWhenReady(frame, "drive-setup:Tuning");
    // Up to 60 s, since the window is shown only once the app is ready; the navigation must land
    // on the Drive Setup page with its Tuning tab current.
    QTRY_VERIFY_WITH_TIMEOUT(CNavigationTree::CodeOf(frame.Navigation()->currentItem()) == navcode::kDriveSetup, 60000);
    auto* tabs = frame.CurrentPage()->findChild<QTabWidget*>();
    QVERIFY(tabs != nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(tabs->tabText(tabs->currentIndex()), QString("Tuning"), 10000);

    // "decode" opens the packet decode window and must leave it visible.
    ShowWindowWhenReady(frame, "decode");
    QTRY_VERIFY_WITH_TIMEOUT(frame.PacketDecoder() != nullptr && frame.PacketDecoder()->isVisible(), 30000);
  }
};

QTEST_MAIN(ManualAndShowTest)
#include "ManualAndShowTest.moc"
