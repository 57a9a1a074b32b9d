/*
 * Builds the left pane's tree under two fixed roots, Online and Offline Editor, and keeps the
 * online branch and the offline drives' branches. Each item stores a navigation code and a drive
 * id in two user data roles; online and fixed items carry kOnlineDriveId. Selecting an item emits
 * viewRequested, while activation, context menu entries and the Delete key emit offlineCommand for
 * callers to act on.
 */
#include "status/ui/NavigationTree.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>

namespace {

constexpr int kCodeRole = Qt::UserRole;
constexpr int kDriveRole = Qt::UserRole + 1;

struct ConfigurationChild {
  const char* text;
  int code;
};
// Shared by the online and offline branches; the first entry's text is what sizeHint measures.
constexpr ConfigurationChild kConfigurationChildren[] = {
    {"Motor and Mechanical Setup", navcode::kMotorSetup}, {"Drive Setup", navcode::kDriveSetup},
    {"I/O Setup", navcode::kIoSetup},                     {"Profile Setup", navcode::kProfileSetup},
    {"Configuration Summary", navcode::kSummary},
};

}  // namespace

CNavigationTree::CNavigationTree(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  // Items keep their whole text; a pane narrower than that scrolls sideways.
  header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  header()->setStretchLastSection(false);
  setTextElideMode(Qt::ElideNone);
  m_online = AddItem(nullptr, "Online", navcode::kNone, navcode::kOnlineDriveId);
  m_offline = AddItem(nullptr, "Offline Editor", navcode::kNone, navcode::kOnlineDriveId);
  AddItem(m_offline, "Create New CNS File", navcode::kCreateCns, navcode::kOnlineDriveId);
  AddItem(m_offline, "Open Existing CNS File", navcode::kOpenCns, navcode::kOnlineDriveId);
  expandAll();
  // Double-click and Enter alike, so the offline editor works from the keyboard.
  connect(this, &QTreeWidget::itemActivated, this, &CNavigationTree::OnActivated);
  // Fires on keyboard moves as well as clicks; a null current item, as when the tree empties, is
  // skipped.
  connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (item != nullptr) emit viewRequested(CodeOf(item), DriveIdOf(item));
  });
}

QTreeWidgetItem* CNavigationTree::AddItem(QTreeWidgetItem* parent, const QString& text, int code, int driveId) {
  auto* item = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
  item->setText(0, text);
  item->setData(0, kCodeRole, code);
  item->setData(0, kDriveRole, driveId);
  return item;
}

QSize CNavigationTree::sizeHint() const {
  // Online > COM > axis > Configuration > "Motor and Mechanical Setup" is four levels deep.
  constexpr int kDeepestLevel = 4;
  constexpr int kMargins = 32;
  // E.g. with an indentation of 20 px and a text 180 px wide the hint is 20 * 4 + 180 + 32 = 292
  // px wide; the height is the base class's.
  const int text = fontMetrics().horizontalAdvance(kConfigurationChildren[0].text);
  return {indentation() * kDeepestLevel + text + kMargins, QTreeWidget::sizeHint().height()};
}

// A null item reads as code 0 (kNone) here and as kOnlineDriveId in DriveIdOf.
int CNavigationTree::CodeOf(const QTreeWidgetItem* item) { return item ? item->data(0, kCodeRole).toInt() : 0; }
int CNavigationTree::DriveIdOf(const QTreeWidgetItem* item) {
  return item ? item->data(0, kDriveRole).toInt() : navcode::kOnlineDriveId;
}

bool CNavigationTree::HasOnlineDrive() const { return m_online->childCount() > 0; }

void CNavigationTree::ShowOnlineDrive(const QString& portText) {
  // The old branch goes first, so only one port is shown at a time.
  RemoveOnlineDrive();
  auto* portItem = AddItem(m_online, portText, navcode::kNone, navcode::kOnlineDriveId);
  auto* axis = AddItem(portItem, "Z520 OC-Axis 1", navcode::kNone, navcode::kOnlineDriveId);
  AddItem(axis, "Status", navcode::kStatus, navcode::kOnlineDriveId);
  auto* configuration = AddItem(axis, "Configuration", navcode::kNone, navcode::kOnlineDriveId);
  for (const auto& child : kConfigurationChildren)
    AddItem(configuration, child.text, child.code, navcode::kOnlineDriveId);
  m_online->setExpanded(true);
  portItem->setExpanded(true);
  axis->setExpanded(true);
  configuration->setExpanded(true);
}

// takeChild detaches each child and delete frees its whole subtree.
void CNavigationTree::RemoveOnlineDrive() {
  while (m_online->childCount() > 0) delete m_online->takeChild(0);
}

QTreeWidgetItem* CNavigationTree::AddOfflineDrive(const QString& name, int driveId) {
  auto* drive = AddItem(m_offline, name, navcode::kNone, driveId);
  auto* configuration = AddItem(drive, "Configuration", navcode::kNone, driveId);
  for (const auto& child : kConfigurationChildren) AddItem(configuration, child.text, child.code, driveId);
  AddItem(configuration, "Save As CNS File", navcode::kSaveAsCns, driveId);
  m_offline->setExpanded(true);
  drive->setExpanded(true);
  configuration->setExpanded(true);
  return drive;
}

QTreeWidgetItem* CNavigationTree::OfflineDriveItem(int driveId) const {
  for (int i = 0; i < m_offline->childCount(); ++i) {
    QTreeWidgetItem* item = m_offline->child(i);
    // Only name items match: the command items carry codes and kOnlineDriveId, which never
    // matches, not even when asked for.
    if (CodeOf(item) == navcode::kNone && DriveIdOf(item) == driveId && driveId != navcode::kOnlineDriveId) return item;
  }
  return nullptr;
}

int CNavigationTree::OfflineDriveCount() const {
  int count = 0;
  // The two fixed command items carry kOnlineDriveId: with three drives there are five children
  // and the count is 3.
  for (int i = 0; i < m_offline->childCount(); ++i) count += DriveIdOf(m_offline->child(i)) != navcode::kOnlineDriveId;
  return count;
}

// Deleting the name item drops its whole branch; an unknown id gives null and delete does nothing.
void CNavigationTree::RemoveOfflineDrive(int driveId) { delete OfflineDriveItem(driveId); }

void CNavigationTree::OnActivated(QTreeWidgetItem* item) {
  const int driveId = DriveIdOf(item);
  // Only the three command codes act here; every item already emitted viewRequested on selection.
  // For Create and Open the id is kOnlineDriveId.
  switch (CodeOf(item)) {
    case navcode::kCreateCns:
      emit offlineCommand(OfflineCommand::kAddDrive, driveId);
      break;
    case navcode::kOpenCns:
      emit offlineCommand(OfflineCommand::kOpenCnsFile, driveId);
      break;
    case navcode::kSaveAsCns:
      emit offlineCommand(OfflineCommand::kCreateCnsFile, driveId);
      break;
    default:
      break;
  }
}

QList<QPair<QString, OfflineCommand>> CNavigationTree::ContextEntries(const QTreeWidgetItem* item,
                                                                      const QTreeWidgetItem* offlineRoot) {
  // The offline root gives two entries and a drive's name item three; every other item, command
  // items and deeper drive items included, gives none.
  if (item == nullptr) return {};
  if (item == offlineRoot)
    return {{"Add Offline Drive", OfflineCommand::kAddDrive}, {"Save Offline Drives", OfflineCommand::kSaveDrives}};
  const bool driveName = item->parent() == offlineRoot && DriveIdOf(item) != navcode::kOnlineDriveId;
  if (!driveName) return {};
  return {{"Create CNS File from Offline Drive", OfflineCommand::kCreateCnsFile},
          {"Download CNS File to Offline Drive", OfflineCommand::kDownloadCnsFile},
          {"Delete Offline Drive", OfflineCommand::kDeleteDrive}};
}

void CNavigationTree::contextMenuEvent(QContextMenuEvent* event) {
  // From the keyboard (the menu key) the menu is for the current item.
  QTreeWidgetItem* item = event->reason() == QContextMenuEvent::Mouse ? itemAt(event->pos()) : currentItem();
  const auto entries = ContextEntries(item, m_offline);
  if (entries.isEmpty()) return;
  // Making the item current also emits viewRequested for it.
  setCurrentItem(item);
  QMenu menu(this);
  for (const auto& [text, command] : entries) {
    QAction* action = menu.addAction(text);
    connect(action, &QAction::triggered, this, [this, command, id = DriveIdOf(item)] { emit offlineCommand(command, id); });
  }
  // From the keyboard the menu opens at the centre of the item's rectangle, mapped from viewport
  // to screen coordinates.
  const QPoint at = event->reason() == QContextMenuEvent::Mouse ? event->globalPos()
                                                                 : viewport()->mapToGlobal(visualItemRect(item).center());
  menu.exec(at);
}

// Delete on any item of an offline drive's branch asks to delete that drive.
void CNavigationTree::keyPressEvent(QKeyEvent* event) {
  const QTreeWidgetItem* item = currentItem();
  // Matches every item of an offline drive's branch, since each carries the drive's id; online and
  // fixed items fall through.
  if (event->key() == Qt::Key_Delete && item != nullptr && DriveIdOf(item) != navcode::kOnlineDriveId) {
    emit offlineCommand(OfflineCommand::kDeleteDrive, DriveIdOf(item));
    return;
  }
  QTreeWidget::keyPressEvent(event);
}
