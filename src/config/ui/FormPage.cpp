/*
 * Puts a grid above a stretch in a vertical layout; Build fills that grid from the page's
 * bindings.
 */
#include "config/ui/FormPage.h"

#include <QGridLayout>
#include <QVBoxLayout>

CFormPage::CFormPage(const ConfigPageDef& page, QWidget* parent) : CRefreshDialog(page, parent), m_grid(new QGridLayout) {
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(m_grid);
  layout->addStretch(1);
}

void CFormPage::Build() { BuildForm(m_grid); }
