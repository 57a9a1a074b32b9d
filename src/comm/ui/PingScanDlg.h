#pragma once

#include <memory>
#include <vector>

#include "comm/PingScan.h"
#include "base/ui/DialogPosition.h"

class CTrace;
class DProgressBar;
class QLineEdit;
class QPushButton;
class QTimer;

// "Communications Scan": tries every present port, speed and address on a worker until a
// drive answers, and shows what it tries and what it found. The result is only shown; the
// caller closes its own drive's port first so the scan can open it.
class CPingScanDlg : public CPlacedDialog {
  Q_OBJECT

 public:
  static constexpr int kPollIntervalMs = 100;

  // The ports are the ones present now; SetPorts replaces them before a scan.
  CPingScanDlg(CTrace& history, int retries, QWidget* parent = nullptr);
  ~CPingScanDlg() override;

  void SetPorts(std::vector<unsigned> ports) { m_ports = std::move(ports); }
  const std::vector<unsigned>& Ports() const { return m_ports; }

  bool IsScanning() const { return m_scan != nullptr; }
  // What the three fields show.
  ScanFieldTexts ShownTexts() const;
  int ProgressPosition() const;

 public slots:
  void StartScan();
  // Stops a running scan before closing: the scan holds ports the caller wants back.
  void done(int result) override;

 signals:
  void ScanFinished(bool found);

 private:
  void PollScan();
  void ShowTexts(const ScanFieldTexts& texts);
  void ShowScanning(bool scanning);

  CTrace& m_history;
  const int m_retries;
  std::vector<unsigned> m_ports;

  QLineEdit* m_port = nullptr;
  QLineEdit* m_baud = nullptr;
  QLineEdit* m_address = nullptr;
  DProgressBar* m_progress = nullptr;
  QPushButton* m_scanButton = nullptr;
  QPushButton* m_close = nullptr;
  QTimer* m_timer = nullptr;

  std::unique_ptr<CPingScanTask> m_scan;
};
