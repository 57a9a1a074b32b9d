/*
 * Owns the motor, drive and I/O views, adds each to the page stack and gives each the reaper and
 * reporter. A navigation code then picks one of them. Show gives the drive only to the picked view
 * and clears it from the others, so at most one view holds a drive. Leave clears the drive from
 * all three.
 */
#include "config/ui/ConfigViews.h"

#include <QStackedWidget>

#include "config/ConfigPages.h"
#include "config/ui/DriveConfigView.h"
#include "config/ui/IOConfigView.h"
#include "config/ui/MotorConfigView.h"

CConfigViews::CConfigViews(QStackedWidget* pages, CTaskReaper* reaper, const ConfigMessageReporter& reporter)
    : m_views{{0, new CMotorConfigView}, {0, new CDriveConfigView}, {0, new CIOConfigView}} {
  const auto views = ConfigViews();
  for (size_t i = 0; i < views.size(); ++i) {
    // Codes are matched by position: the i-th entry of ConfigViews() names the i-th view built
    // above.
    m_views[i].code = views[i].navigationCode;
    m_views[i].view->SetReaper(reaper);
    m_views[i].view->SetReporter(reporter);
    pages->addWidget(m_views[i].view);
  }
}

CTabbedPanelView* CConfigViews::ViewOfCode(int navigationCode) const {
  for (const Entry& entry : m_views)
    if (entry.code == navigationCode) return entry.view;
  return nullptr;
}

CTabbedPanelView* CConfigViews::Show(int navigationCode, CDriveBase* drive) {
  CTabbedPanelView* shown = drive != nullptr ? ViewOfCode(navigationCode) : nullptr;
  for (const Entry& entry : m_views)
    if (entry.view != shown) entry.view->SetDrive(nullptr);
  if (shown != nullptr) shown->SetDrive(drive);
  return shown;
}

void CConfigViews::Leave() {
  for (const Entry& entry : m_views) entry.view->SetDrive(nullptr);
}
