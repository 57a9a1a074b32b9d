// Edit Options and the help window on the offscreen platform. Set Z520_SCREENSHOT_DIR to keep
// pictures of them.
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>

#include "app/SettingsFile.h"
#include "app/ui/EditOptions.h"
#include "app/ui/HelpWindow.h"
#include "base/ui/ColorScheme.h"
#include "ops/MotionTaskPlot.h"
#include "scope/ScopeSettingsKeys.h"

namespace {

// Saves a grab of the widget as <folder>/<name>.png only when the screenshot variable is set, and
// otherwise does nothing. The result of save is not checked, so a folder that cannot be written
// never fails a test.
void KeepPicture(QWidget& widget, const char* name) {
  const char* folder = std::getenv("Z520_SCREENSHOT_DIR");
  if (folder != nullptr) widget.grab().save(QString("%1/%2.png").arg(folder, name));
}

}  // namespace

class OptionsAndHelpTest : public QObject {
  Q_OBJECT

 private slots:
  // Registers the compiled-in resource bundle before any test slot runs. Without it, the
  // ":/help/..." path that the help test opens would not resolve.
  void initTestCase() { Q_INIT_RESOURCE(resources); }

  // Each pair is a button background and the text colour ReadableTextColour must choose for it.
  // The light backgrounds expect black and the dark ones white.
  void colourButtonsTextReadsOnEveryBackground() {
    const std::pair<QColor, QColor> cases[] = {
        {Qt::yellow, Qt::black}, {Qt::cyan, Qt::black}, {Qt::white, Qt::black}, {Qt::green, Qt::black},
        {QColor(0x90, 0x90, 0x90), Qt::black}, {Qt::blue, Qt::white}, {Qt::black, Qt::white},
        {Qt::red, Qt::white}, {Qt::magenta, Qt::white}, {QColor(0x14, 0x32, 0x50), Qt::white},
    };
    // The failure message is the background's name, so a failing row can be told apart from the
    // others.
    for (const auto& [background, text] : cases)
      QVERIFY2(ReadableTextColour(background) == text, qPrintable(background.name()));
    // Failure texts stay red and readable on a light and on a dark window.
    QCOMPARE(FailureTextColour(QColor(0xef, 0xef, 0xef)), QColor(0xb0, 0x00, 0x00));
    QCOMPARE(FailureTextColour(QColor(0x35, 0x37, 0x3b)), QColor(0xff, 0x70, 0x70));
  }

  // The settings path lies in a fresh temporary folder, so no file from an earlier run is there.
  // The folder is removed when the test ends.
  void editOptionsShowsEveryTabAndReadableColours() {
    QTemporaryDir folder;
    CSettingsFile settings;
    settings.Load((folder.path() + "/z520octools.INI").toStdString());
    CEditOptions dialog(settings);
    // The dialog is shown before measuring, so the layout has given the tab bar its real width.
    dialog.show();
    auto* tabs = dialog.findChild<QTabWidget*>();
    QVERIFY(tabs != nullptr);
    // The tab bar must be at least as wide as it asks to be, so every tab label fits.
    QVERIFY(tabs->tabBar()->width() >= tabs->tabBar()->sizeHint().width());
    // Index 1 is the page that the next test reaches through kDigitalScopePage.
    tabs->setCurrentIndex(1);
    int checked = 0;
    for (auto* button : dialog.findChildren<QPushButton*>()) {
      // Only buttons carrying a "colour" property are checked. OK, Cancel and any other buttons
      // are skipped.
      if (!button->property("colour").isValid()) continue;
      // The button's text is parsed as a colour name. Its style sheet must then set the text
      // colour that ReadableTextColour picks for that background.
      const QColor background(button->text());
      QVERIFY2(button->styleSheet().contains("color: " + ReadableTextColour(background).name()),
               qPrintable(button->styleSheet()));
      ++checked;
    }
    // Requiring at least 10 checked buttons stops the loop from passing when it finds no colour
    // buttons at all.
    QVERIFY(checked >= 10);
    KeepPicture(dialog, "edit-options-scope");
  }

  // A fresh settings file: the options show the colours the plots draw with, and OK stores
  // exactly those, so opening and closing the options never changes a plot.
  void plotColourPagesShowThePlotsOwnDefaults() {
    QTemporaryDir folder;
    CSettingsFile settings;
    settings.Load((folder.path() + "/z520octools.INI").toStdString());
    // The third argument chooses the page the dialog opens on, and the next line checks that it
    // lands on index 1.
    CEditOptions dialog(settings, nullptr, CEditOptions::kDigitalScopePage);
    QCOMPARE(dialog.findChild<QTabWidget*>()->currentIndex(), 1);
    // Each key is the object name of a colour button, paired with the value its "colour" property
    // must hold on a fresh settings file.
    const std::pair<const char*, uint32_t> expected[] = {
        {"MotionTaskTitleColor", 0x00FFFFFF}, {"MotionTaskLineColor", 0x00E6E6E6}, {"MotionTaskTickMarkColor", 0x00D2D2D2},
        {"MotionTaskShadowColor", 0x00000000}, {"MotionTaskPlotLineColor", 0x000000FF},
        {"ScopeTopGradientColor", 0x00462828}, {"ScopeTimeTitleText", 0x00FFFFFF}, {"ScopeMajorLineColor", 0x008A8A8A},
        {"ScopePlot3Color", 0x00C6C600}, {"ScopeTuningButtons", 0x0080FFFF}, {"ScopeDefaultButtonText", 0x000000FF},
    };
    for (const auto& [key, colour] : expected) {
      auto* button = dialog.findChild<QPushButton*>(key);
      QVERIFY2(button != nullptr, key);
      QCOMPARE(button->property("colour").toUInt(), colour);
    }
    // SaveToStore writes the dialog's values into the settings. The checks below read them back
    // through the loaders the plots use.
    dialog.SaveToStore();
    const MotionTaskPlotColours drawn = MotionTaskPlotColours::Load(&settings);
    const MotionTaskPlotColours defaults;
    // Each entry of kMotionTaskColourKeys holds a pointer to a member. Every loaded colour must
    // equal the default-constructed one.
    for (const auto& entry : kMotionTaskColourKeys) QCOMPARE(drawn.*entry.colour, defaults.*entry.colour);
    scope::ScopeColours scopeDrawn;
    // These two fields are first set away from the expected values. The checks after the load then
    // prove that Load wrote them, rather than constructor values surviving.
    scopeDrawn.plot[2] = 0;
    scopeDrawn.showXGrid = false;
    scope::ExchangeScopeColours(settings, ExchangeDirection::Load, scopeDrawn);
    QCOMPARE(scopeDrawn.plot[2], uint32_t{0x00C6C600});
    QVERIFY(scopeDrawn.showXGrid);
  }

  void helpShowsNoKeywordBlockAndNamesTheHistoryColumns() {
    // The help page comes from the resource bundle registered in initTestCase.
    CHelpWindow help(":/help/Z520OCTools.html");
    help.ShowPage(CHelpWindow::Page::kContents);
    const QString text = help.ShownText();
    // The checks run on ShownText, the text the window displays, so markup in the page source does
    // not count.
    QVERIFY(!text.contains("baud rate=ports"));
    QVERIFY(!text.contains("microseconds"));
    QVERIFY(text.contains("record number"));
    QVERIFY(text.contains("milliseconds"));
    // The page must produce more than 20 index entries.
    QVERIFY(help.IndexEntries() > 20);
    KeepPicture(help, "help-contents");
  }
};

QTEST_MAIN(OptionsAndHelpTest)
#include "OptionsAndHelpTest.moc"
