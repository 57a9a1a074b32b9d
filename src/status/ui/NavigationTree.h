#pragma once

#include <QTreeWidget>

// Codes the navigation items carry; selecting an item shows the view of its code.
namespace navcode {
inline constexpr int kNone = 0;
inline constexpr int kMotorSetup = 1;
inline constexpr int kDriveSetup = 2;
inline constexpr int kIoSetup = 3;
inline constexpr int kProfileSetup = 4;
inline constexpr int kSummary = 5;
inline constexpr int kCreateCns = 6;
inline constexpr int kOpenCns = 7;
inline constexpr int kSaveAsCns = 8;
inline constexpr int kStatus = 9;
inline constexpr int kOnlineDriveId = -1;
}  // namespace navcode

// What the offline editor's items ask for: by double-click or Enter, their context menus,
// or the Delete key.
enum class OfflineCommand {
  kAddDrive,        // "Create New CNS File", "Add Offline Drive"
  kOpenCnsFile,     // "Open Existing CNS File"
  kCreateCnsFile,   // "Save As CNS File", "Create CNS File from Offline Drive"
  kDownloadCnsFile, // "Download CNS File to Offline Drive"
  kDeleteDrive,     // "Delete Offline Drive", the Delete key
  kSaveDrives,      // "Save Offline Drives": the operator's own save
};

// The tree of the left pane: the online drive (when one is detected) and the offline editor.
class CNavigationTree : public QTreeWidget {
  Q_OBJECT
 public:
  explicit CNavigationTree(QWidget* parent = nullptr);

  // Builds the online branch "COM<port>" > "Z520 OC-Axis 1" > Status, Configuration...
  void ShowOnlineDrive(const QString& portText);
  void RemoveOnlineDrive();
  bool HasOnlineDrive() const;

  // The branch of an offline drive: its name, and under it "Configuration" with the pages and
  // "Save As CNS File", every item carrying the drive's id.
  QTreeWidgetItem* AddOfflineDrive(const QString& name, int driveId);
  void RemoveOfflineDrive(int driveId);
  // The name item of the drive's branch; null when there is none.
  QTreeWidgetItem* OfflineDriveItem(int driveId) const;
  int OfflineDriveCount() const;
  // The context menu's entries for an item, in order (empty: no menu), and what each asks for.
  static QList<QPair<QString, OfflineCommand>> ContextEntries(const QTreeWidgetItem* item, const QTreeWidgetItem* offlineRoot);
  QTreeWidgetItem* OfflineRoot() const { return m_offline; }

  // Wide enough for the deepest item of the online branch, so no item is cut off.
  QSize sizeHint() const override;

  static int CodeOf(const QTreeWidgetItem* item);
  static int DriveIdOf(const QTreeWidgetItem* item);

 signals:
  void viewRequested(int code, int driveId);
  void offlineCommand(OfflineCommand command, int driveId);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void OnActivated(QTreeWidgetItem* item);
  QTreeWidgetItem* AddItem(QTreeWidgetItem* parent, const QString& text, int code, int driveId);
  QTreeWidgetItem* m_online = nullptr;
  QTreeWidgetItem* m_offline = nullptr;
};
