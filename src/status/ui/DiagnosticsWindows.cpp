/*
 * Opens and closes the drive-bound diagnostics views: the diagnostics and summary pages live in
 * the caller's stacked widget and are found there by type, made on first use; the variable browser
 * and query/edit windows are direct children of the frame, found with findChild, so these
 * functions make at most one of each. CloseDriveWindows deletes them all.
 */
#include "status/ui/DiagnosticsWindows.h"

#include <QStackedWidget>

#include "status/ui/ConfigSummary.h"
#include "status/ui/DiagnosticsView.h"
#include "status/ui/QueryAndEdit.h"
#include "status/ui/VariableBrowser.h"

namespace {

// Returns the first page of type Page; a new one is reparented by addWidget, so the stack owns it.
template <typename Page>
Page* PageOf(QStackedWidget& pages) {
  for (int i = 0; i < pages.count(); ++i)
    if (auto* page = qobject_cast<Page*>(pages.widget(i))) return page;
  auto* page = new Page;
  pages.addWidget(page);
  return page;
}

template <typename Window>
void Raise(Window* window) {
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace

void ShowDiagnosticsPage(QStackedWidget& pages, CDriveApi& drive) {
  auto* page = PageOf<CDiagnosticsView>(pages);
  // SetDrive with the drive the page already has does nothing, so a running test survives a
  // revisit.
  page->SetDrive(&drive);
  pages.setCurrentWidget(page);
}

void ShowConfigSummaryPage(QStackedWidget& pages, CDriveBase& drive, CSettingsStore* settings) {
  auto* page = PageOf<CConfigSummaryView>(pages);
  page->Dialog()->SetSettings(settings);
  // Every visit reads the drive again, as the drive may have been changed elsewhere meanwhile.
  page->Dialog()->SetDrive(&drive);
  pages.setCurrentWidget(page);
}

void LeaveConfigSummaryPage(QStackedWidget& pages) {
  for (int i = 0; i < pages.count(); ++i)
    if (auto* page = qobject_cast<CConfigSummaryView*>(pages.widget(i))) page->Dialog()->SetDrive(nullptr);
}

void OpenVariableBrowser(QWidget& frame, CDriveApi& drive, CSettingsStore* settings, const CDriveSettings* snapshot) {
  auto* browser = frame.findChild<CVariableBrowser*>(QString(), Qt::FindDirectChildrenOnly);
  if (browser == nullptr) browser = new CVariableBrowser(drive, settings, snapshot, &frame);
  Raise(browser);
}

void OpenQueryAndEdit(QWidget& frame, CDriveApi& drive, CSettingsStore* settings, int portNumber, bool fullForm) {
  auto* window = frame.findChild<CQueryAndEdit*>(QString(), Qt::FindDirectChildrenOnly);
  if (window == nullptr) window = new CQueryAndEdit(drive, settings, portNumber, fullForm, &frame);
  else if (fullForm && !window->FullForm()) window->SetFullForm(true);
  Raise(window);
}

void CloseDriveWindows(QWidget& frame, QStackedWidget& pages) {
  for (auto* window : frame.findChildren<CVariableBrowser*>(QString(), Qt::FindDirectChildrenOnly)) {
    window->close();
    delete window;
  }
  for (auto* window : frame.findChildren<CQueryAndEdit*>(QString(), Qt::FindDirectChildrenOnly)) {
    window->close();
    delete window;
  }
  // Walked backwards because removeWidget shifts the later indices; pages of other types stay.
  for (int i = pages.count() - 1; i >= 0; --i) {
    QWidget* page = pages.widget(i);
    if (qobject_cast<CDiagnosticsView*>(page) == nullptr && qobject_cast<CConfigSummaryView*>(page) == nullptr) continue;
    pages.removeWidget(page);
    delete page;
  }
}
