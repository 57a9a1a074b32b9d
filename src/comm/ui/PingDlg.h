#pragma once


#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/ui/DialogPosition.h"

class CPingTask;
class CTrace;
class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTimer;

// "Test Communications": the operator picks a port, speed and address, tries them with one
// ping on a worker, and on OK hands them to the main window, which owns the settings. The
// caller closes its own drive's port first so the test can open it.
class CPing : public CPlacedDialog {
  Q_OBJECT

 public:
  static constexpr std::array<uint32_t, 3> kBaudRates = {9600, 19200, 38400};
  static constexpr uint32_t kDefaultBaudRate = 38400;
  // The addresses the settings accept, so that OK never hands back one they would refuse.
  static constexpr int kMinAddress = 0;
  static constexpr int kMaxAddress = 4;
  static constexpr int kPollIntervalMs = 100;

  // devicePath is where the current port leads when the caller has it mapped elsewhere than
  // the port table says; it is used only while that port is chosen.
  CPing(CTrace& history, int port, uint32_t baud, int address, int retries, std::optional<std::string> devicePath,
        QWidget* parent = nullptr);
  ~CPing() override;

  // The chosen values; the port given at construction while no port is listed.
  int Port() const;
  uint32_t BaudRate() const;
  int Address() const;

  QString ResultText() const;
  bool IsTesting() const { return m_test != nullptr; }

 public slots:
  void StartTest();
  // While a test runs, closing waits for it on the timer: the test holds the port the
  // caller wants back.
  void done(int result) override;

 signals:
  void TestFinished(bool success);

 private:
  void FillPorts(int currentPort);
  void FillBaudRates(uint32_t currentBaud);
  void PollTest();
  void ShowTesting(bool testing);

  CTrace& m_history;
  const int m_initialPort;
  const int m_retries;
  const std::optional<std::string> m_devicePath;

  QComboBox* m_port = nullptr;
  QComboBox* m_baud = nullptr;
  QSpinBox* m_address = nullptr;
  QPlainTextEdit* m_result = nullptr;
  QPushButton* m_ok = nullptr;
  QPushButton* m_testButton = nullptr;
  QPushButton* m_cancel = nullptr;
  QTimer* m_timer = nullptr;

  std::unique_ptr<CPingTask> m_test;
  std::optional<int> m_closeWhenDone;
};
