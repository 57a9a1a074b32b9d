#pragma once

#include <QWidget>

#include <memory>
#include <vector>

#include "status/DriveStatusSnapshot.h"
#include "status/StatusPanelPoller.h"

class CDriveApi;
class CTaskReaper;
class DEnableLamp;
class DSummaryLamp;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

// The "Status" page: a detailed snapshot of the online drive, refreshed by its own poller.
class CStatusOfDriveView : public QWidget {
  Q_OBJECT

 public:
  explicit CStatusOfDriveView(QWidget* parent = nullptr);
  ~CStatusOfDriveView() override;

  // Stops any previous poller; with a drive, starts a new one. communication is what the
  // "Communication" field shows for it (the port and Modbus address).
  void SetDrive(CDriveApi* drive, const QString& communication);
  bool HasDrive() const { return m_drive != nullptr; }
  // A poller in the middle of its cycle is handed to the reaper to finish there, so leaving
  // the page never waits for the line. The reaper must outlive the drive's users.
  void SetReaper(CTaskReaper* reaper) { m_reaper = reaper; }

  // What a field shows, by group and label (for the tests and the screenshots' reader).
  QString FieldText(const QString& group, const QString& label) const;
  bool FieldLampOn(const QString& group, const QString& label) const;
  QString StatusMessage() const;
  QString SummaryText() const;

 signals:
  // The poller found something new; the main window refreshes its view.
  void changed();

 private:
  struct FieldWidgets {
    StatusField field;
    QLabel* text = nullptr;
    DEnableLamp* lamp = nullptr;
  };

  QWidget* BuildGroup(const std::vector<StatusField>& fields, const std::string& group);
  const FieldWidgets* Find(const QString& group, const QString& label) const;
  template <typename Fields>
  static auto* FindIn(Fields& fields, const QString& group, const QString& label) {
    for (auto& widgets : fields)
      if (QString::fromStdString(widgets.field.group) == group && QString::fromStdString(widgets.field.label) == label)
        return &widgets;
    return static_cast<decltype(&fields.front())>(nullptr);
  }
  void Refresh();
  void Show(const DriveStatusSnapshot& snapshot);
  void RunDriveReset();
  void PollDriveReset();
  void EndDriveReset();

  DSummaryLamp* m_summaryLamp;
  QLabel* m_summaryLabel;
  QPushButton* m_resetButton;
  QPlainTextEdit* m_message;
  QTimer* m_timer;
  std::vector<FieldWidgets> m_fields;

  void StopPoller();

  CTaskReaper* m_reaper = nullptr;
  CDriveApi* m_drive = nullptr;
  QString m_communication;
  std::unique_ptr<CDriveStatusSnapshotPoller> m_poller;
  std::unique_ptr<CPanelCommandTask> m_reset;
};
