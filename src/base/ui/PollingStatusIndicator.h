#pragma once

#include <QWidget>

#include "base/PollingStatus.h"

class QLabel;

// A round lamp drawn at the target's pixel ratio: green for enabled, red for disabled, grey
// for unknown.
class DEnableLamp : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kDiameter = 14;  // logical pixels

  explicit DEnableLamp(QWidget* parent = nullptr);
  void SetIcon(EnableIcon icon);
  EnableIcon Icon() const { return m_icon; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  EnableIcon m_icon = EnableIcon::Unknown;
};

// One enable indicator of the operation dialogs: a lamp and the state's text, for example
// "Hardware disabled". It starts as unknown ("No drive detected"), which is what the
// polling status assumes before the first update.
class CEnableIndicator : public QWidget {
  Q_OBJECT

 public:
  CEnableIndicator(EnableIndicator indicator, QWidget* parent = nullptr);

  void Show(EnableIcon icon);
  EnableIcon Icon() const;
  QString Text() const;

  static QString TextFor(EnableIndicator indicator, EnableIcon icon);

 private:
  EnableIndicator m_indicator;
  DEnableLamp* m_lamp;
  QLabel* m_text;
};

// The window half of the polling status: mixed into an operation dialog, it creates the
// hardware and software indicators as the dialog's children (the dialog places them in its
// layout) and shows each state change on them. The dialog's timer calls
// UpdatePollingStatus with the states the status panel keeps; a dialog that wants to react
// overrides OnHardwareStateChanged / OnSoftwareStateChanged.
//
//   class CSaveNVDlg : public QDialog, public CPollingStatusUI {
//     CSaveNVDlg(QWidget* parent) : QDialog(parent), CPollingStatusUI(this) { ... }
//   };
class CPollingStatusUI : public CPollingStatus {
 public:
  explicit CPollingStatusUI(QWidget* owner);

  CEnableIndicator& HardwareIndicator() const { return *m_hardware; }
  CEnableIndicator& SoftwareIndicator() const { return *m_software; }

 protected:
  void ShowIcon(EnableIndicator indicator, EnableIcon icon) override;

 private:
  // Owned by the owner widget, which outlives this mix-in's use of them.
  CEnableIndicator* m_hardware;
  CEnableIndicator* m_software;
};
