/*
 * Opens a named window or navigation page at start for the --show option, then prints the window's
 * id and title on stdout. A name is looked up in kWindows. Page entries select the online drive's
 * navigation item; command entries trigger the menu action with that text. Before opening,
 * WhenAlone waits until the main window has been the only visible top-level for a second. The
 * report is delayed further so the window has been drawn first. An optional ":TAB" suffix picks a
 * tab on the window that opened.
 */
#include "app/ui/ShowWindow.h"

#include <QAction>
#include <QApplication>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidgetItemIterator>

#include <cstdio>
#include <functional>
#include <memory>

#include "app/ui/MainFrame.h"
#include "status/ui/NavigationTree.h"

namespace {

// A window is a menu command or a page of the online drive's navigation branch.
struct ShowableWindow {
  const char* name;
  const char* action;  // menu text without "&", or nullptr for a page
  int navigationCode;
};

// Lookups match the name exactly, and the first entry wins. "main" takes the page path with
// navcode::kNone.
constexpr ShowableWindow kWindows[] = {
    {"main", nullptr, navcode::kNone},
    {"status", nullptr, navcode::kStatus},
    {"motor", nullptr, navcode::kMotorSetup},
    {"drive-setup", nullptr, navcode::kDriveSetup},
    {"io", nullptr, navcode::kIoSetup},
    {"profile", nullptr, navcode::kProfileSetup},
    {"summary", nullptr, navcode::kSummary},
    {"diagnostics", "Diagnostics Wizard", navcode::kNone},
    {"scope", "Digital Software Oscilloscope", navcode::kNone},
    {"jog", "Jog", navcode::kNone},
    {"query", "Query and Edit Parameters", navcode::kNone},
    {"browser", "Variable Browser", navcode::kNone},
    {"decode", "Packet Decode", navcode::kNone},
    {"communication", "Configuration", navcode::kNone},
    {"scan", "Scan", navcode::kNone},
    {"options", "Edit Options", navcode::kNone},
    {"pdids", "Edit PDIDs To Transfer", navcode::kNone},
    {"download-cns", "Download CNS File to Drive", navcode::kNone},
    {"upload-settings", "Upload Drive Settings", navcode::kNone},
    {"save-nv", "Save Drive Parameters to Permanent Memory (NVSAVE)", navcode::kNone},
    {"load-nv", "Upload Drive Parameters from Permanent Memory (NVLOAD)", navcode::kNone},
    {"cold-start", "Cold Start Drive", navcode::kNone},
    {"factory-defaults", "Reset Drive to Factory Defaults (UNCONFIGURE)", navcode::kNone},
    {"firmware", "Download New Firmware to Drive", navcode::kNone},
    {"manual", "Contents", navcode::kNone},
    {"about", "About Z520OC Tools", navcode::kNone},
};

// Polls every 200 ms and gives up after 60 s. It needs 1 s of unbroken quiet before acting, and
// waits 1.5 s after opening before printing.
constexpr int kPollMs = 200;
constexpr int kGiveUpWaitingMs = 60000;
constexpr int kSettleMs = 1000;
constexpr int kDrawnMs = 1500;

const ShowableWindow* Find(const QString& name) {
  for (const auto& window : kWindows)
    if (name == window.name) return &window;
  return nullptr;
}

QString NameOf(const QString& nameWithTab) { return nameWithTab.section(':', 0, 0); }
// For "scope:2", NameOf gives "scope" and TabOf gives "2". Everything after the first colon is the
// tab, and without a colon the tab is empty.
QString TabOf(const QString& nameWithTab) { return nameWithTab.section(':', 1); }

QWidgetList VisibleTopLevels() {
  QWidgetList shown;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible()) shown << widget;
  return shown;
}

void SelectTab(QWidget& window, const QString& tab) {
  if (tab.isEmpty()) return;
  auto* tabs = qobject_cast<QTabWidget*>(&window);
  // If the window is not itself a tab widget, the first visible QTabWidget among its descendants
  // is used.
  if (tabs == nullptr) {
    for (auto* candidate : window.findChildren<QTabWidget*>())
      if (candidate->isVisible()) {
        tabs = candidate;
        break;
      }
  }
  if (tabs == nullptr) return;
  bool isNumber = false;
  const int number = tab.toInt(&isNumber);
  for (int i = 0; i < tabs->count(); ++i)
    if (isNumber ? i == number - 1 : QString(tabs->tabText(i)).remove('&') == tab) tabs->setCurrentIndex(i);
}

void SelectPage(CMainFrame& frame, int code) {
  auto* tree = frame.Navigation();
  for (QTreeWidgetItemIterator it(tree); *it; ++it) {
    // Only the online drive's branch is searched. The first match is selected, and nothing changes
    // when none matches.
    if (CNavigationTree::CodeOf(*it) == code && CNavigationTree::DriveIdOf(*it) == navcode::kOnlineDriveId) {
      tree->setCurrentItem(*it);
      return;
    }
  }
}

// Calls then() once the main window has been alone on the screen for a while (the windows
// that follow a newly found drive or page, such as uploads, have closed again).
void WhenAlone(CMainFrame& frame, bool mustHaveDrive, std::function<void()> then) {
  auto* poll = new QTimer(&frame);
  // The lambda is not mutable, so the counters live in shared pointers. The timer is parented to
  // the frame and deletes itself once then() is due.
  auto waited = std::make_shared<int>(0);
  auto quiet = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, &frame, [&frame, poll, waited, quiet, mustHaveDrive, then] {
    *waited += kPollMs;
    const bool ready = VisibleTopLevels() == QWidgetList{&frame} && (!mustHaveDrive || frame.Navigation()->HasOnlineDrive());
    *quiet = ready ? *quiet + kPollMs : 0;
    if (*quiet < kSettleMs && *waited < kGiveUpWaitingMs) return;
    poll->deleteLater();
    then();
  });
  poll->start(kPollMs);
}

void Report(QWidget& shown, const QString& tab) {
  SelectTab(shown, tab);
  // The timer uses the shown widget as its context, so the print is dropped if that widget is
  // destroyed before 1.5 s pass.
  QTimer::singleShot(kDrawnMs, &shown, [&shown] {
    std::printf("shown 0x%llx %s\n", static_cast<unsigned long long>(shown.winId()), qPrintable(shown.windowTitle()));
    std::fflush(stdout);
  });
}

// A window the command opened is the top-level that was not there before.
void ReportOpened(CMainFrame& frame, const QWidgetList& before, const QString& tab) {
  // Falls back to the frame when no new top-level appeared. If several appeared, the last one
  // listed wins.
  QWidget* shown = &frame;
  for (QWidget* widget : VisibleTopLevels())
    if (!before.contains(widget)) shown = widget;
  Report(*shown, tab);
}

void Open(CMainFrame& frame, const ShowableWindow& window, const QString& tab) {
  if (window.action == nullptr) {
    SelectPage(frame, window.navigationCode);
    // Selecting a page can open further windows, so the tab is applied to the current page only
    // once the frame is alone again.
    WhenAlone(frame, true, [&frame, tab] {
      QWidget* page = frame.CurrentPage();
      SelectTab(page != nullptr ? *page : frame, tab);
      Report(frame, {});
    });
    return;
  }
  const QWidgetList before = VisibleTopLevels();
  // A modal dialog's exec() returns only when it closes: the report is queued first.
  QTimer::singleShot(kDrawnMs, &frame, [&frame, before, tab] { ReportOpened(frame, before, tab); });
  // A missing or disabled action only writes to stderr. The queued report still runs and reports
  // the frame unless some other window appeared.
  if (QAction* action = frame.Action(window.action); action != nullptr && action->isEnabled())
    action->trigger();
  else
    std::fprintf(stderr, "z520octools: the window '%s' is not available in this run\n", window.name);
}

}  // namespace

QStringList ShowableWindows() {
  QStringList names;
  for (const auto& window : kWindows) names << window.name;
  return names;
}

bool IsShowableWindow(const QString& nameWithTab) { return Find(NameOf(nameWithTab)) != nullptr; }

QString MenuTextOfWindow(const QString& name) {
  const ShowableWindow* window = Find(name);
  return window != nullptr && window->action != nullptr ? QString(window->action) : QString();
}

void ShowWindowWhenReady(CMainFrame& frame, const QString& nameWithTab) {
  const ShowableWindow* window = Find(NameOf(nameWithTab));
  if (window == nullptr) return;
  const QString tab = TabOf(nameWithTab);
  // The drive is required, but WhenAlone still opens the window after 60 s without one.
  WhenAlone(frame, true, [&frame, window, tab] { Open(frame, *window, tab); });
}
