#pragma once

#include <QImage>
#include <QStackedWidget>

class CTrace;
class CHistoryView;

// The main view: the communication history, or a picture of the drive's presence.
class CZ520View : public QStackedWidget {
  Q_OBJECT
 public:
  CZ520View(CTrace& trace, QWidget* parent = nullptr);

  void SetShowHistory(bool show);
  bool ShowsHistory() const;
  // The picture follows whether the navigation panel reports a drive.
  void SetDriveDetected(bool detected);
  CHistoryView* History() const { return m_history; }

 private:
  class CPicture;
  CPicture* m_picture;
  CHistoryView* m_history;
};
