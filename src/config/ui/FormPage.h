#pragma once

#include "config/ui/RefreshDialog.h"

class QGridLayout;

// A page whose controls are one labelled row per binding; pages with rules of their own
// build on it.
class CFormPage : public CRefreshDialog {
  Q_OBJECT

 public:
  explicit CFormPage(const ConfigPageDef& page, QWidget* parent = nullptr);

 protected:
  // Lays the form out; called by the most-derived page once its own hooks can run.
  void Build();
  QGridLayout* Grid() const { return m_grid; }

 private:
  QGridLayout* m_grid;
};
