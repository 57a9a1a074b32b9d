/*
 * A Qt page that shows a drive's configuration summary as a flat list of titled sections and saves
 * it to a file. Refresh starts a CConfigSummaryTask on the drive. A 100 ms timer checks that task,
 * and once its progress says done, takes its result and status text, drops it and shows the rows.
 * At most one task exists at a time. SetDrive drops any running task and clears the list before
 * reading the new drive. Saving writes the last shown summary, in the format named by the file
 * ending or else by the chosen filter.
 */
#include "status/ui/ConfigSummary.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/SettingsStore.h"
#include "base/ui/ExportFileDialog.h"
#include "params/DriveBase.h"
#include "status/ReportText.h"

namespace {

constexpr int kTimerMs = 100;
// In the order of the design's filter string, so a remembered index keeps its meaning.
const QStringList kFilters = {"HTML file (*.htm)", "Comma Separated Values (*.csv)", "Plain Text (*.txt)"};
// Parallel to kFilters: a filter index selects the format at the same position.
constexpr SummaryFormat kFilterFormats[] = {SummaryFormat::kHtml, SummaryFormat::kCsv, SummaryFormat::kTxt};

}  // namespace

CConfigSummary::CConfigSummary(QWidget* parent) : QWidget(parent) {
  m_list = new QTreeWidget;
  m_list->setColumnCount(2);
  m_list->setHeaderLabels({"Setting", "Value"});
  m_list->setRootIsDecorated(false);
  m_list->setAlternatingRowColors(true);
  m_list->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_refresh = new QPushButton("Refresh");
  m_save = new QPushButton("Save...");
  m_save->setToolTip("Click to save this configuration summary to a file");
  m_state = new QLabel;
  connect(m_refresh, &QPushButton::clicked, this, &CConfigSummary::Refresh);
  connect(m_save, &QPushButton::clicked, this, &CConfigSummary::Save);

  auto* title = new QLabel("Configuration Summary");
  QFont big = title->font();
  big.setBold(true);
  big.setPointSizeF(big.pointSizeF() * 1.3);
  title->setFont(big);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(title);
  buttons->addStretch();
  buttons->addWidget(m_state);
  buttons->addWidget(m_refresh);
  buttons->addWidget(m_save);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(m_list, 1);

  m_timer = new QTimer(this);
  connect(m_timer, &QTimer::timeout, this, &CConfigSummary::OnTimer);
  m_timer->start(kTimerMs);
}

CConfigSummary::~CConfigSummary() = default;

void CConfigSummary::SetDrive(CDriveBase* drive) {
  // The old task is dropped first, so its result is never shown for the new drive.
  m_task.reset();
  m_drive = drive;
  m_summary.clear();
  m_list->clear();
  if (m_drive != nullptr) Refresh();
}

void CConfigSummary::Refresh() {
  // A click while a task exists does nothing, and the button stays disabled until the timer
  // collects the result.
  if (m_drive == nullptr || m_task) return;
  m_task = StartTask<CConfigSummaryTask>(*m_drive);
  m_state->setText("Reading the drive ...");
  m_refresh->setEnabled(false);
}

void CConfigSummary::OnTimer() {
  // The result is taken only once progress equals kProgressDone.
  if (!m_task || m_task->Progress() != CWorkerThread::kProgressDone) return;
  const ConfigSummaryData summary = m_task->Result();
  const std::string failure = m_task->GetStatusText();
  m_task.reset();
  m_refresh->setEnabled(true);
  // An empty status text clears the "Reading the drive ..." label.
  m_state->setText(QString::fromStdString(failure));
  Show(summary);
}

void CConfigSummary::Show(const ConfigSummaryData& summary) {
  m_summary = summary;
  m_list->clear();
  int unanswered = 0;
  for (const auto& section : summary) {
    // Titles and rows are siblings in one flat list: the title is bold and spans both columns, and
    // rows are indented with spaces.
    auto* title = new QTreeWidgetItem(m_list, {QString::fromStdString(section.title)});
    QFont bold = title->font(0);
    bold.setBold(true);
    title->setFont(0, bold);
    title->setFirstColumnSpanned(true);
    for (const auto& row : section.rows) {
      new QTreeWidgetItem(m_list, {"      " + QString::fromStdString(row.setting),
                                   QString::fromStdString(SummaryValueText(row))});
      // An empty value counts as unanswered. The count then replaces the task's status text in the
      // label.
      unanswered += row.value.empty() ? 1 : 0;
    }
  }
  if (unanswered > 0) m_state->setText(QString("%1 values could not be read").arg(unanswered));
}

bool CConfigSummary::SaveTo(const QString& path, int filterIndex, QString& error) {
  SummaryFormat format = SummaryFormatOfPath(path.toStdString());
  // An ending the design does not know would give an empty file: the chosen filter decides.
  if (format == SummaryFormat::kNone) format = kFilterFormats[std::clamp(filterIndex, 0, 2)];
  std::string message;
  if (SaveConfigSummary(path.toStdString(), format, m_summary, LocalNow(), message)) return true;
  error = QString::fromStdString(message);
  return false;
}

void CConfigSummary::Save() {
  // The directory and the chosen filter are remembered in m_settings under these two keys.
  const auto choice = AskExportPath(this, "Save Configuration Summary", kFilters, "htm", m_settings, {"SummaryExportDirectory", "SummaryInitialFilter"});
  if (!choice) return;
  QString error;
  if (!SaveTo(choice->path, choice->filterIndex, error)) QMessageBox::warning(this, "Open File", error);
}

CConfigSummaryView::CConfigSummaryView(QWidget* parent) : QWidget(parent) {
  // The layout gives the summary widget its parent.
  m_dialog = new CConfigSummary;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_dialog);
}
