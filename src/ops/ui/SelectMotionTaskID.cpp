/*
 * A dialog for choosing a new motion task's number from the free numbers it is given. Each combo
 * item stores its number as data. The preselected number is chosen when it is in the list, else
 * the first item. OK stays disabled when the list is empty.
 */
#include "ops/ui/SelectMotionTaskID.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CSelectMotionTaskID::CSelectMotionTaskID(const std::vector<int>& freeNumbers, int preselect, CSettingsStore* settings,
                                         QWidget* parent)
    : CPlacedDialog("SelectMotionTaskID", parent) {
  setWindowTitle("Select Motion Task ID");
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(
      "Select a motion task number from the available motion task IDs. Press OK to define the motion task or press "
      "Cancel to decline defining a new motion task.",
      this);
  text->setWordWrap(true);
  layout->addWidget(text);
  m_numbers = new QComboBox(this);
  for (const int n : freeNumbers) m_numbers->addItem(QString::number(n), n);
  const int at = m_numbers->findData(preselect);
  // When `preselect` is not free, findData returns -1 and the first free number is shown instead.
  m_numbers->setCurrentIndex(at >= 0 ? at : 0);
  layout->addWidget(m_numbers);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setEnabled(!freeNumbers.empty());
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  setMinimumWidth(fontMetrics().averageCharWidth() * 48);
  SetSettings(settings);
}

// Reads the item data, not the text. With no items the current data is an invalid QVariant, and
// toInt gives 0.
int CSelectMotionTaskID::Chosen() const { return m_numbers->currentData().toInt(); }
