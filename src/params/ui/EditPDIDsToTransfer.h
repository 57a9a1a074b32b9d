#pragma once

#include <QListWidget>

#include "base/ui/DialogPosition.h"
#include "params/ExtraPdidSelection.h"

class CSettingsStore;

// "Edit List of PDIDs to Upload/Download": ticks the extra PDIDs a CNS transfer covers beyond
// the standard list. Works on a copy; OK replaces the selection by the ticked candidates (a
// number that is no candidate is dropped then), Cancel leaves it alone. The candidates 183 to
// 186 have two rows each, and both rows show and change the one flag.
class CEditPDIDsToTransfer : public CPlacedDialog {
  Q_OBJECT

 public:
  CEditPDIDsToTransfer(CExtraPdidSelection& selection, CSettingsStore* settings, QWidget* parent = nullptr);

  QListWidget& List() const { return *m_list; }
  const CExtraPdidSelection& Working() const { return m_working; }
  void ClearAll();
  void accept() override;

 private:
  void OnItemChanged(QListWidgetItem* item);
  void ShowFlags();

  CExtraPdidSelection& m_selection;
  CExtraPdidSelection m_working;
  QListWidget* m_list;
  bool m_showing = false;
};
