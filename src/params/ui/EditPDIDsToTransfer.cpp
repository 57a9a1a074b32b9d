/*
 * Edits which extra PDIDs a transfer includes, working on a copy until OK. Each candidate gets a
 * checkable row; every change goes to m_working, and ShowFlags redraws all rows from it, so rows
 * that share a PDID stay in step. OK rewrites the caller's selection from the copy, and Cancel
 * leaves it untouched.
 */
#include "params/ui/EditPDIDsToTransfer.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "params/Parameter.h"
#include "params/TransferLists.h"

namespace {

constexpr std::string_view kPositionName = "EditPDIDsToTransfer";

}  // namespace

CEditPDIDsToTransfer::CEditPDIDsToTransfer(CExtraPdidSelection& selection, CSettingsStore* settings, QWidget* parent)
    : CPlacedDialog(kPositionName, parent), m_selection(selection) {
  setWindowTitle("Edit List of PDIDs to Upload/Download");
  // Only candidates enter the copy, and accept clears the selection first, so OK drops any
  // selected PDID that is not a candidate.
  for (int pdid : ExtraPdidCandidates()) m_working.Set(pdid, m_selection.Has(pdid));
  auto* layout = new QVBoxLayout(this);
  m_list = new QListWidget;
  m_list->setUniformItemSizes(true);
  // Fixed pitch keeps the names in one column behind numbers of any width.
  m_list->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  for (int pdid : ExtraPdidCandidates()) {
    const QString name = QString::fromUtf8(CParameter::NameFromNumber(static_cast<uint32_t>(pdid)).data());
    // A width of -4 left-aligns the number in four characters, e.g. 42 becomes "42  " before the
    // two spaces and the name.
    auto* item = new QListWidgetItem(QString("%1  %2").arg(pdid, -4).arg(name));
    item->setData(Qt::UserRole, pdid);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    m_list->addItem(item);
  }
  const QFontMetrics metrics(m_list->font());
  m_list->setMinimumWidth(metrics.horizontalAdvance("4444  SerialTimeOutCounter(BU)") + 60);
  m_list->setMinimumHeight(metrics.height() * 24);
  // Real ticks are set before itemChanged is connected, so building the list changes nothing in
  // the copy.
  ShowFlags();
  connect(m_list, &QListWidget::itemChanged, this, &CEditPDIDsToTransfer::OnItemChanged);
  // A click anywhere on a row toggles it, as Space does on the focused row.
  connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    // Only clicks more than 8 pixels right of the indicator's width toggle here; clicks on the box
    // itself are left to the list, so a row is not toggled twice.
    if (m_list->viewport()->mapFromGlobal(QCursor::pos()).x() > m_list->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 8)
      item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  });
  layout->addWidget(m_list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  auto* clear = buttons->addButton("Clear All", QDialogButtonBox::ResetRole);
  connect(clear, &QPushButton::clicked, this, &CEditPDIDsToTransfer::ClearAll);
  connect(buttons, &QDialogButtonBox::accepted, this, &CEditPDIDsToTransfer::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CEditPDIDsToTransfer::reject);
  layout->addWidget(buttons);
  SetSettings(settings);
}

void CEditPDIDsToTransfer::OnItemChanged(QListWidgetItem* item) {
  // ShowFlags sets check states itself; the flag keeps those changes from feeding back into the
  // copy.
  if (m_showing) return;
  m_working.Set(item->data(Qt::UserRole).toInt(), item->checkState() == Qt::Checked);
  ShowFlags();
}

void CEditPDIDsToTransfer::ShowFlags() {
  m_showing = true;
  for (int row = 0; row < m_list->count(); ++row) {
    QListWidgetItem* item = m_list->item(row);
    const Qt::CheckState state = m_working.Has(item->data(Qt::UserRole).toInt()) ? Qt::Checked : Qt::Unchecked;
    if (item->checkState() != state) item->setCheckState(state);
  }
  m_showing = false;
}

void CEditPDIDsToTransfer::ClearAll() {
  m_working.ClearAll();
  ShowFlags();
}

// The selection is cleared and rebuilt from the copy, so an unticked PDID is removed.
void CEditPDIDsToTransfer::accept() {
  m_selection.ClearAll();
  for (int pdid : ExtraPdidCandidates())
    if (m_working.Has(pdid)) m_selection.Set(pdid, true);
  QDialog::accept();
}
