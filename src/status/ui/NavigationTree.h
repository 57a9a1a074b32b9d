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

// The tree of the left pane: the online drive (when one is detected) and the offline editor.
class CNavigationTree : public QTreeWidget {
  Q_OBJECT
 public:
  explicit CNavigationTree(QWidget* parent = nullptr);

  // Builds the online branch "COM<port>" > "Z520 OC-Axis 1" > Status, Configuration...
  void ShowOnlineDrive(const QString& portText);
  void RemoveOnlineDrive();
  bool HasOnlineDrive() const;

  // Wide enough for the deepest item of the online branch, so no item is cut off.
  QSize sizeHint() const override;

  static int CodeOf(const QTreeWidgetItem* item);
  static int DriveIdOf(const QTreeWidgetItem* item);

 signals:
  void viewRequested(int code, int driveId);

 private:
  QTreeWidgetItem* AddItem(QTreeWidgetItem* parent, const QString& text, int code, int driveId);
  QTreeWidgetItem* m_online = nullptr;
  QTreeWidgetItem* m_offline = nullptr;
};
