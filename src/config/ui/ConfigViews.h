#pragma once

#include "config/ui/TabbedPanelView.h"

class CTaskReaper;
class QStackedWidget;

// The main window's entry to the configuration views: the motor, drive and I/O views live in
// its page stack, and a navigation code shows one of them for a drive.
class CConfigViews {
 public:
  CConfigViews(QStackedWidget* pages, CTaskReaper* reaper, const ConfigMessageReporter& reporter);

  // The view of the code, given the drive (and every other view left without one); null when
  // the code is no configuration view or there is no drive.
  CTabbedPanelView* Show(int navigationCode, CDriveBase* drive);
  // Every view leaves its drive; running reads finish in the reaper.
  void Leave();
  CTabbedPanelView* ViewOfCode(int navigationCode) const;

 private:
  struct Entry {
    int code;
    CTabbedPanelView* view;
  };
  Entry m_views[3];
};
