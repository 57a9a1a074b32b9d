#pragma once

#include <QString>
#include <QWidget>

#include <vector>

#include "config/ui/RefreshDialog.h"

class QTabWidget;
class QTimer;

// A view of tabbed configuration pages: one tab per page, in the order they were added.
// Changing the tab hides the page shown before, shows the new one and refreshes it; a timer
// ticks the pages so each takes its worker's results.
class CTabbedPanelView : public QWidget {
  Q_OBJECT

 public:
  explicit CTabbedPanelView(QWidget* parent = nullptr);
  ~CTabbedPanelView() override;

  // Passes the drive to every page; false when the view has no pages. With a drive the
  // shown page is refreshed.
  bool SetDrive(CDriveBase* drive);
  void SetReporter(const ConfigMessageReporter& reporter);
  void SetReaper(CTaskReaper* reaper);

  int PageCount() const { return static_cast<int>(m_pages.size()); }
  CRefreshDialog* Page(int index) const { return m_pages.at(static_cast<size_t>(index)); }
  QString TabName(int index) const { return m_tabNames.at(static_cast<size_t>(index)); }
  int ResourceNumber(int index) const { return m_resources.at(static_cast<size_t>(index)); }
  CRefreshDialog* CurrentPage() const;
  void SelectTab(int index);
  QTabWidget* Tabs() const { return m_tabs; }

 protected:
  // Pages are added by the views' constructors, in tab order.
  void AddPage(CRefreshDialog* page);

 private:
  void OnTabChanged(int index);
  void TickPages();

  QTabWidget* m_tabs;
  QTimer* m_timer;
  std::vector<CRefreshDialog*> m_pages;
  std::vector<QString> m_tabNames;
  std::vector<int> m_resources;
  int m_shown = -1;
};
