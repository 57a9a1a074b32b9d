/*
 * Keeps configuration pages in a tab widget, each inside a scroll area, with three vectors (pages,
 * tab names, resource numbers) indexed by tab position. SetDrive passes the drive to every page
 * and starts a 50 ms timer that ticks all pages, hidden ones included, so each collects its
 * worker's results; clearing the drive stops the timer. A tab change hides the page shown before,
 * shows the new one and refreshes it, and m_shown records which page is shown.
 */
#include "config/ui/TabbedPanelView.h"

#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kTickMs = 50;
}

CTabbedPanelView::CTabbedPanelView(QWidget* parent) : QWidget(parent), m_tabs(new QTabWidget), m_timer(new QTimer(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_tabs);
  connect(m_tabs, &QTabWidget::currentChanged, this, &CTabbedPanelView::OnTabChanged);
  connect(m_timer, &QTimer::timeout, this, &CTabbedPanelView::TickPages);
}

CTabbedPanelView::~CTabbedPanelView() { m_timer->stop(); }

void CTabbedPanelView::AddPage(CRefreshDialog* page) {
  const QString name = QString::fromUtf8(page->Page().tab.data(), static_cast<int>(page->Page().tab.size()));
  // The vectors are filled before addTab, so a tab change signalled while the tab is added already
  // finds the page within PageCount.
  m_pages.push_back(page);
  m_tabNames.push_back(name);
  m_resources.push_back(page->Page().resource);
  // Long pages scroll rather than push the window past a small screen.
  auto* scroll = new QScrollArea;
  scroll->setWidget(page);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  m_tabs->addTab(scroll, name);
  // The first page added counts as shown, so the first later tab change hides it.
  if (m_shown < 0) m_shown = 0;
}

bool CTabbedPanelView::SetDrive(CDriveBase* drive) {
  if (m_pages.empty()) return false;
  for (CRefreshDialog* page : m_pages) page->SetDrive(drive);
  if (drive != nullptr) {
    m_timer->start(kTickMs);
    if (CRefreshDialog* page = CurrentPage()) page->Refresh();
  } else {
    m_timer->stop();
  }
  return true;
}

void CTabbedPanelView::SetReporter(const ConfigMessageReporter& reporter) {
  for (CRefreshDialog* page : m_pages) page->SetReporter(reporter);
}

void CTabbedPanelView::SetReaper(CTaskReaper* reaper) {
  for (CRefreshDialog* page : m_pages) page->SetReaper(reaper);
}

// With no tabs currentIndex is -1, which gives null.
CRefreshDialog* CTabbedPanelView::CurrentPage() const {
  const int index = m_tabs->currentIndex();
  return index >= 0 && index < PageCount() ? Page(index) : nullptr;
}

void CTabbedPanelView::SelectTab(int index) { m_tabs->setCurrentIndex(index); }

void CTabbedPanelView::OnTabChanged(int index) {
  if (index < 0 || index >= PageCount()) return;
  if (m_shown >= 0 && m_shown != index) Page(m_shown)->hide();
  m_shown = index;
  CRefreshDialog* page = Page(index);
  page->show();
  page->Refresh();
}

void CTabbedPanelView::TickPages() {
  for (CRefreshDialog* page : m_pages) page->Tick();
}
