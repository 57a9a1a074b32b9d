#pragma once

#include <QDialog>

#include <array>
#include <memory>

#include "status/QueryAndEditData.h"
#include "status/ui/DriveQuery.h"

class CDriveApi;
class CSettingsStore;
class CTrackPlot;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;

// The modeless query-and-edit window: get and put one PDID by number or name, eight presets,
// and (in the full form) three tracked PDIDs with their live plot.
class CQueryAndEdit : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kPresets = 8;

  CQueryAndEdit(CDriveApi& drive, CSettingsStore* settings, int portNumber, bool fullForm, QWidget* parent = nullptr);
  ~CQueryAndEdit() override;

  // The full form has the presets and tracking; the short form only get and put.
  void SetFullForm(bool full);
  bool FullForm() const { return m_fullForm; }

  // The PDID the selection names, or 0 with the reason in the result box.
  int SelectedPdid();
  void Select(int pdid);
  void Get();
  void Put();
  bool Busy() const { return m_query.Running(); }

  QString ResultText() const;
  QString ValueText() const;
  void SetValueText(const QString& text);
  QString PresetText(int index) const;
  void AssignPreset(int index, int pdid);
  void SetTracking(int slot, int pdid, double rateHz, bool enabled);
  void SetTrackingShown(bool shown);
  bool TrackingShown() const;
  CTrackPlot* Plot() const { return m_plot; }
  QString TrackValueText(int slot) const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  enum class Pending { kNone, kGet, kPut };
  void BuildTracking(class QVBoxLayout* layout);
  void LoadSettings();
  void SaveSettings();
  void UpdateEnabling();
  void UpdatePresetLabels();
  void PresetMenu(int index, const QPoint& where);
  void ApplyTracking();
  void OnTimer();

  CDriveApi& m_drive;
  CSettingsStore* m_settings;
  const int m_portNumber;
  bool m_fullForm;
  CDriveQuery m_query;
  Pending m_pending = Pending::kNone;
  std::shared_ptr<QueryResult> m_result;
  std::array<int, kPresets> m_presets{};
  std::array<TrackSlot, CPdidTracker::kSlots> m_slots{};
  std::unique_ptr<CPdidTracker> m_tracker;

  QRadioButton* m_byNumber;
  QRadioButton* m_byName;
  QSpinBox* m_number;
  QComboBox* m_name;
  QLineEdit* m_value;
  QPushButton* m_get;
  QPushButton* m_put;
  QPlainTextEdit* m_resultBox;
  QWidget* m_presetBox;
  std::array<QPushButton*, kPresets> m_presetButtons{};
  QPushButton* m_trackButton;
  QWidget* m_trackPanel;
  std::array<QCheckBox*, CPdidTracker::kSlots> m_trackEnable{};
  std::array<QLineEdit*, CPdidTracker::kSlots> m_trackPdid{};
  std::array<QDoubleSpinBox*, CPdidTracker::kSlots> m_trackRate{};
  std::array<QLabel*, CPdidTracker::kSlots> m_trackValue{};
  CTrackPlot* m_plot;
  QTimer* m_timer;
};
