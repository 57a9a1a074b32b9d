/*
 * Runs the setup pages of one offline drive as a numbered wizard: the tabs of the motor, drive and
 * I/O views, then the profile view's tabs, then a summary, each listed in m_steps with its page
 * and tab. GoTo is the one way between steps: it attaches the drive to the shown page, detaches it
 * from the other tabbed views and moves the list, heading and buttons along. The tabbed views
 * share m_reaper, which accept, reject and the destructor join after LeavePages has detached every
 * page.
 */
#include "status/ui/OfflineDriveWizard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "config/ui/DriveConfigView.h"
#include "config/ui/IOConfigView.h"
#include "config/ui/MotorConfigView.h"
#include "ops/ui/ProfileConfigView.h"
#include "params/DriveOffline.h"
#include "status/ui/ConfigSummary.h"

COfflineDriveWizard::COfflineDriveWizard(CDriveOffline& drive, CSettingsStore* settings,
                                         const ConfigMessageReporter& reporter, QWidget* parent)
    : QDialog(parent), m_drive(drive) {
  setWindowTitle("Add Offline Drive - " + QString::fromStdString(drive.Name()));
  m_stepList = new QListWidget;
  m_stack = new QStackedWidget;
  m_heading = new QLabel;
  QFont headingFont = m_heading->font();
  headingFont.setBold(true);
  m_heading->setFont(headingFont);

  // The order of the views here sets the order of their steps.
  for (CTabbedPanelView* view : {static_cast<CTabbedPanelView*>(new CMotorConfigView),
                                 static_cast<CTabbedPanelView*>(new CDriveConfigView),
                                 static_cast<CTabbedPanelView*>(new CIOConfigView)}) {
    view->SetReaper(&m_reaper);
    view->SetReporter(reporter);
    m_views.push_back(view);
    m_stack->addWidget(view);
    AddTabbedSteps(view);
  }
  m_profile = new CProfileConfigView(settings);
  m_stack->addWidget(m_profile);
  for (int tab = 0; tab < m_profile->count(); ++tab) m_steps.push_back({m_profile, tab, m_profile->tabText(tab)});
  auto* summaryPage = new QWidget;
  auto* summaryLayout = new QVBoxLayout(summaryPage);
  summaryLayout->setContentsMargins(0, 0, 0, 0);
  m_summary = new CConfigSummary;
  m_summary->SetSettings(settings);
  summaryLayout->addWidget(m_summary);
  m_stack->addWidget(summaryPage);
  // Tab -1 and a plain wrapper page send GoTo to its summary branch.
  m_steps.push_back({summaryPage, -1, "Summary"});

  // The steps are the pages' own tabs; the tab bars would only offer a second way round.
  for (CTabbedPanelView* view : m_views) view->Tabs()->tabBar()->hide();
  m_profile->tabBar()->hide();

  for (const StepEntry& step : m_steps) m_stepList->addItem(step.name);
  // Fits the widest step name: the column hint, the frame on both sides and 16 px.
  m_stepList->setMaximumWidth(m_stepList->sizeHintForColumn(0) + 2 * m_stepList->frameWidth() + 16);
  connect(m_stepList, &QListWidget::currentRowChanged, this, [this](int row) {
    // GoTo sets the list's row itself, which emits this signal again; the check against m_step
    // ends that round.
    if (row >= 0 && row != m_step) GoTo(row);
  });

  m_back = new QPushButton("< &Back");
  m_next = new QPushButton("&Next >");
  m_finish = new QPushButton("&Finish");
  auto* cancel = new QPushButton("Cancel");
  m_next->setDefault(true);
  // GoTo ignores steps out of range, so Back on the first step or Next on the last does nothing.
  connect(m_back, &QPushButton::clicked, this, [this] { GoTo(m_step - 1); });
  connect(m_next, &QPushButton::clicked, this, [this] { GoTo(m_step + 1); });
  connect(m_finish, &QPushButton::clicked, this, &COfflineDriveWizard::accept);
  connect(cancel, &QPushButton::clicked, this, &COfflineDriveWizard::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* b : {m_back, m_next, m_finish, cancel}) buttons->addWidget(b);
  auto* right = new QVBoxLayout;
  right->addWidget(m_heading);
  right->addWidget(m_stack, 1);
  auto* body = new QHBoxLayout;
  body->addWidget(m_stepList);
  body->addLayout(right, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body, 1);
  layout->addLayout(buttons);
  resize(1000, 680);
  GoTo(0);
}

COfflineDriveWizard::~COfflineDriveWizard() {
  // Detaches every page without offering to save, then joins the reaper with true, as reject does.
  LeavePages(false);
  m_reaper.JoinAll(true);
}

void COfflineDriveWizard::AddTabbedSteps(CTabbedPanelView* view) {
  for (int tab = 0; tab < view->PageCount(); ++tab) m_steps.push_back({view, tab, view->TabName(tab)});
}

void COfflineDriveWizard::GoTo(int step) {
  if (step < 0 || step >= StepCount()) return;
  const StepEntry& entry = m_steps[static_cast<size_t>(step)];
  const QWidget* shownPage = m_step >= 0 ? m_steps[static_cast<size_t>(m_step)].page : nullptr;
  m_step = step;
  // Views are only detached on a change of page; moving between tabs of one view keeps its drive.
  if (shownPage != entry.page) {
    // Only the shown view works on the drive, as in the main window.
    for (CTabbedPanelView* view : m_views)
      if (view != entry.page) view->SetDrive(nullptr);
    if (shownPage == m_profile) m_profile->Leave();
  }
  if (auto* view = qobject_cast<CTabbedPanelView*>(entry.page)) {
    view->SetDrive(&m_drive);
    view->SelectTab(entry.tab);
  } else if (entry.page == m_profile) {
    // The profile view is given the drive only when it has none, so moving between its tabs does
    // not set it again.
    if (!m_profile->HasDrive()) m_profile->SetDrive(&m_drive, nullptr, {});
    m_profile->setCurrentIndex(entry.tab);
  } else {
    m_summary->SetDrive(&m_drive);
  }
  m_stack->setCurrentWidget(entry.page);
  // E.g. the third of 12 steps reads "Step 3 of 12: " followed by its name.
  m_heading->setText(QString("Step %1 of %2: %3").arg(step + 1).arg(StepCount()).arg(entry.name));
  m_stepList->setCurrentRow(step);
  m_back->setEnabled(step > 0);
  m_next->setEnabled(step + 1 < StepCount());
}

void COfflineDriveWizard::LeavePages(bool offerSave) {
  for (CTabbedPanelView* view : m_views) view->SetDrive(nullptr);
  // True goes through Leave, the path accept uses to offer unsaved motion tasks for saving; false
  // detaches the drive through SetDrive instead.
  if (offerSave)
    m_profile->Leave();
  else
    m_profile->SetDrive(nullptr, nullptr, {});
  m_summary->SetDrive(nullptr);
}

void COfflineDriveWizard::accept() {
  // Motion tasks edited but not saved are offered for saving before the drive is kept.
  LeavePages(true);
  m_reaper.JoinAll(false);
  QDialog::accept();
}

void COfflineDriveWizard::reject() {
  LeavePages(false);
  m_reaper.JoinAll(true);
  QDialog::reject();
}
