/*
 * Shows drive variables in a table that a background task fills in. The constructor builds the
 * table and controls, starts a 100 ms timer and calls Refresh. Refresh drops any running task,
 * clears the rows and starts a new task. That task gets the hidden-PDID choice and the PDIDs
 * present in the snapshot, if there is one. Each timer tick copies the task's progress into the
 * bar and label, and redraws the rows when the task reports a change or finishes. When the task
 * finishes, the tick drops it and enables Export, which writes m_rows in the format named by the
 * file's extension or by the chosen filter.
 */
#include "status/ui/VariableBrowser.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "base/SettingsStore.h"
#include "base/ui/ExportFileDialog.h"
#include "base/ui/DialogPosition.h"
#include "comm/DriveApi.h"
#include "status/ReportText.h"

namespace {

// Poll interval for OnTimer, so progress and rows are redrawn at most ten times a second.
constexpr int kTimerMs = 100;
const QStringList kFilters = {"HTML (*.htm)", "Comma Separated Values (*.csv)", "Tab Separated Values (*.txt)",
                              "Variable Viewer Format (*.vvf)"};
// Indexed by the filter index that AskExportPath returns, so it must keep the same order as
// kFilters.
constexpr VariableExport kFilterFormats[] = {VariableExport::kHtml, VariableExport::kCsv, VariableExport::kTxt,
                                             VariableExport::kVvf};
// This order also fixes the field order in Column and makes index 2 the Value column that ShowRows
// updates.
const QStringList kColumns = {"PDID", "Name", "Value", "Default", "Minimum", "Maximum", "Units", "Attributes", "Unit Type"};
// Sample texts the columns are sized to.
const char* const kSampleTexts[] = {"99999", "RKX42G-CCCNC-00", "RKX42G-CCCNC-00", "-2147483648", "-2147483648",
                                    "2147483647", "counts/250us", "0000702F Userlevel7 Readonly Hidden Volatile", "Unit Type"};

// Maps a column index to the VariableRow field shown there; column must lie in 0 to 8, matching
// kColumns.
QString Column(const VariableRow& r, int column) {
  const std::string* texts[] = {&r.number, &r.name, &r.value, &r.defaultText, &r.minimum,
                                &r.maximum, &r.units, &r.attributes, &r.unitType};
  return QString::fromStdString(*texts[column]);
}

}  // namespace

CVariableBrowser::CVariableBrowser(CDriveApi& drive, CSettingsStore* settings, const CDriveSettings* snapshot,
                                   QWidget* parent)
    : QDialog(parent), m_drive(drive), m_settings(settings), m_snapshot(snapshot) {
  setWindowTitle("Variable Browser");
  setAttribute(Qt::WA_DeleteOnClose);
  // Starts with no rows; ShowRows sets the row count when the task's row count differs from
  // m_rows.
  m_table = new QTableWidget(0, static_cast<int>(kColumns.size()));
  m_table->setHorizontalHeaderLabels(kColumns);
  m_table->verticalHeader()->hide();
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setAlternatingRowColors(true);
  m_table->setWordWrap(false);
  const QFontMetrics metrics(m_table->font());
  m_table->verticalHeader()->setDefaultSectionSize(metrics.height() + 6);
  int width = 0;
  for (int c = 0; c < kColumns.size(); ++c) {
    // Each column gets the wider of its sample text and its header, plus 16 pixels; the sum sets
    // the dialog's first width.
    const int w = std::max(metrics.horizontalAdvance(kSampleTexts[c]), metrics.horizontalAdvance(kColumns[c])) + 16;
    m_table->setColumnWidth(c, w);
    width += w;
  }
  m_hidden = new QCheckBox("Show hidden PDIDs");
  m_progress = new QProgressBar;
  m_progress->setRange(0, 1000);
  m_progress->setTextVisible(false);
  m_progressText = new QLabel;
  m_refresh = new QPushButton("Refresh");
  m_export = new QPushButton("Export...");
  auto* close = new QPushButton("Close");
  connect(m_refresh, &QPushButton::clicked, this, &CVariableBrowser::Refresh);
  // Toggling the box restarts the whole read, because the task takes the hidden flag only when it
  // is started.
  connect(m_hidden, &QCheckBox::toggled, this, &CVariableBrowser::Refresh);
  connect(m_export, &QPushButton::clicked, this, &CVariableBrowser::Export);
  connect(close, &QPushButton::clicked, this, &QDialog::close);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(m_hidden);
  bottom->addWidget(m_progress, 1);
  bottom->addWidget(m_progressText);
  bottom->addWidget(m_refresh);
  bottom->addWidget(m_export);
  bottom->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_table, 1);
  layout->addLayout(bottom);
  // Adds 40 for margins and caps the width at 1200, before any stored position is restored.
  resize(std::min(width + 40, 1200), 600);
  RestoreWindowPosition(*this, m_settings, "VariableBrowser");

  m_timer = new QTimer(this);
  connect(m_timer, &QTimer::timeout, this, &CVariableBrowser::OnTimer);
  m_timer->start(kTimerMs);
  // The timer already runs, so the first read's progress shows from the first tick.
  Refresh();
}

CVariableBrowser::~CVariableBrowser() = default;

void CVariableBrowser::closeEvent(QCloseEvent* event) {
  StoreWindowPosition(*this, m_settings, "VariableBrowser");
  // Drops the worker task as the window closes; with WA_DeleteOnClose the dialog itself is deleted
  // afterwards.
  m_task.reset();
  QDialog::closeEvent(event);
}

void CVariableBrowser::Refresh() {
  // The old task goes first, so its rows can never reach the cleared table; OnTimer only reads
  // m_task.
  m_task.reset();
  m_rows.clear();
  // Emptying m_rows makes the next ShowRows see a different count and rebuild every cell.
  m_table->setRowCount(0);
  std::vector<PresentPdid> present;
  if (m_snapshot != nullptr) present = PresentPdidsOf(*m_snapshot);
  m_task = StartTask<CVariableBrowserTask>(m_drive, m_hidden->isChecked(), std::move(present));
  m_export->setEnabled(false);
}

void CVariableBrowser::OnTimer() {
  // Between a finished read and the next Refresh the timer keeps firing but does nothing.
  if (!m_task) return;
  const int progress = m_task->Progress();
  m_progress->setValue(progress);
  m_progressText->setText(QString::fromStdString(CVariableBrowserTask::ProgressText(progress)));
  // A finished task always gets one last redraw, even if its change flag was already taken.
  if (m_task->TakeChanged() || progress == CWorkerThread::kProgressDone) ShowRows(m_task->Rows());
  if (progress != CWorkerThread::kProgressDone) return;
  // Read before the task is dropped; an empty text means success, otherwise it replaces the
  // progress text.
  const std::string failure = m_task->GetStatusText();
  m_task.reset();
  m_export->setEnabled(true);
  if (!failure.empty()) m_progressText->setText(QString::fromStdString(failure));
}

// Only the cells whose text changed are touched, so a long list stays cheap to refresh.
void CVariableBrowser::ShowRows(const std::vector<VariableRow>& rows) {
  // An equal count is taken to mean the same rows in the same order, so only the Value column is
  // compared.
  const bool sameRows = rows.size() == m_rows.size();
  if (!sameRows) {
    // For example, going from 0 to 250 rows after Refresh creates 250 × 9 new items.
    m_table->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
      for (int c = 0; c < kColumns.size(); ++c) m_table->setItem(r, c, new QTableWidgetItem(Column(rows[static_cast<size_t>(r)], c)));
  } else {
    for (size_t r = 0; r < rows.size(); ++r)
      if (rows[r].value != m_rows[r].value) m_table->item(static_cast<int>(r), 2)->setText(Column(rows[r], 2));
  }
  // This copy is both the baseline for the next comparison and the data Export writes.
  m_rows = rows;
}

QString CVariableBrowser::ProgressText() const { return m_progressText->text(); }

bool CVariableBrowser::ExportTo(const QString& path, int filterIndex, QString& error) {
  // The extension wins; for example, "vars.csv" saved with the HTML filter selected is written as
  // CSV.
  VariableExport format = VariableExportOfPath(path.toStdString());
  // An unknown extension would give no file at all: the chosen filter decides.
  if (format == VariableExport::kNone) format = kFilterFormats[std::clamp(filterIndex, 0, 3)];
  std::string message;
  // Writes the rows currently held, stamped with LocalNow; on failure SaveVariables' message
  // becomes the error.
  if (SaveVariables(path.toStdString(), format, m_rows, LocalNow(), message)) return true;
  error = QString::fromStdString(message);
  return false;
}

void CVariableBrowser::Export() {
  // The two settings keys remember the last folder and file type; an empty result means the user
  // cancelled.
  const auto choice = AskExportPath(this, "Export Variables", kFilters, "htm", m_settings,
                                    {"VariableBrowserExportDirectory", "VariableBrowserExportType"});
  if (!choice) return;
  QString error;
  if (!ExportTo(choice->path, choice->filterIndex, error)) QMessageBox::warning(this, "Open File", error);
}
