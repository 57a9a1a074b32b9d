#include "status/ui/NavigationTree.h"

#include <QHeaderView>

namespace {

constexpr int kCodeRole = Qt::UserRole;
constexpr int kDriveRole = Qt::UserRole + 1;

struct ConfigurationChild {
  const char* text;
  int code;
};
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
  const int text = fontMetrics().horizontalAdvance(kConfigurationChildren[0].text);
  return {indentation() * kDeepestLevel + text + kMargins, QTreeWidget::sizeHint().height()};
}

int CNavigationTree::CodeOf(const QTreeWidgetItem* item) { return item ? item->data(0, kCodeRole).toInt() : 0; }
int CNavigationTree::DriveIdOf(const QTreeWidgetItem* item) {
  return item ? item->data(0, kDriveRole).toInt() : navcode::kOnlineDriveId;
}

bool CNavigationTree::HasOnlineDrive() const { return m_online->childCount() > 0; }

void CNavigationTree::ShowOnlineDrive(const QString& portText) {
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

void CNavigationTree::RemoveOnlineDrive() {
  while (m_online->childCount() > 0) delete m_online->takeChild(0);
}
