#pragma once

#include <QString>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/ConfigPageTask.h"
#include "config/ConfigPages.h"

class CDriveBase;
class CTaskReaper;
class QGridLayout;

// Shows a message under a title (the history's reporter in the program).
using ConfigMessageReporter = std::function<void(const std::string& message, const std::string& title)>;

// One configuration page: its controls are bound to PDIDs by name, each with a tool-tip that
// names the PDID. Every drive exchange runs on a worker (CConfigPageTask), one plan at a
// time; the page's view calls Tick every 50 ms, which takes a finished plan's outcome and
// shows it. A failed read leaves its control empty.
class CRefreshDialog : public QWidget {
  Q_OBJECT

 public:
  explicit CRefreshDialog(const ConfigPageDef& page, QWidget* parent = nullptr);
  ~CRefreshDialog() override;

  // Re-reads every bound PDID and shows them once read.
  virtual void Refresh();
  // Takes a finished plan's outcome and starts the next queued plan.
  virtual void Tick();
  // A running plan is asked to stop and, with a reaper, left to finish there.
  virtual void SetDrive(CDriveBase* drive);

  void SetReporter(ConfigMessageReporter reporter) { m_reporter = std::move(reporter); }
  void SetReaper(CTaskReaper* reaper) { m_reaper = reaper; }

  // Tool-tips: one (control, text) pair per control; adding a pair for a listed control
  // replaces its text.
  void AddToolTip(QWidget* control, const QString& text);
  QString ToolTipText(const QWidget* control) const;

  const ConfigPageDef& Page() const { return m_page; }
  CDriveBase* Drive() const { return m_drive; }
  bool IsBusy() const { return m_task != nullptr || !m_pending.empty(); }
  const CPageValues& Values() const { return m_values; }
  // The control bound to a PDID (the first, when several show it), or null.
  QWidget* Control(std::string_view pdid) const;
  // What the control shows: an edit's text, a combo's current text, "Yes"/"No"/"" for a flag.
  QString ControlText(std::string_view pdid) const;

 protected:
  struct Bound {
    const PageBinding* binding;
    QWidget* control;
    QString shownText;  // what the last read put there, to tell an edit from a re-show
  };

  bool eventFilter(QObject* watched, QEvent* event) override;

  // Lays out one row per binding (bindings without a label join the row above). Pages that
  // place some controls themselves skip them in OwnsBinding and bind them with Bind.
  void BuildForm(QGridLayout* grid);
  virtual bool OwnsBinding(const PageBinding&) const { return false; }
  // Called after a binding's row is laid out, to put something under it.
  virtual void AfterRow(QGridLayout*, const PageBinding&, int& /*row*/) {}
  QWidget* MakeControl(const PageBinding& binding, bool commitOnEdit = true);
  // commitOnEdit: an edit is written as soon as it is made (else the page writes it itself).
  void Bind(const PageBinding& binding, QWidget* control, bool commitOnEdit = true);

  // Shows the values of a finished plan; then the page applies its rules.
  void ShowValues(const CPageValues& values);
  virtual void ApplyRules() {}
  // The page's own handling of a finished plan, before the generic messages.
  virtual void OnPlanDone(const ConfigOutcome&) {}

  // Parses the control's entry and, unless it is refused, writes it and reads it back.
  void Commit(const Bound& bound);
  void StartPlan(ConfigPlan plan);
  void Report(const std::string& message, const std::string& title);
  void FocusField(std::string_view pdid);
  Bound* FindBound(std::string_view pdid);
  const Bound* FindBound(std::string_view pdid) const;
  std::vector<Bound>& BoundControls() { return m_bound; }

 private:
  static QString TextOf(const QWidget* control);
  void ShowBound(Bound& bound, const BoundValue* value);
  void StopTask();
  void Finish();

  const ConfigPageDef& m_page;
  CDriveBase* m_drive = nullptr;
  CTaskReaper* m_reaper = nullptr;
  ConfigMessageReporter m_reporter;
  std::vector<Bound> m_bound;
  std::vector<std::pair<const QWidget*, QString>> m_toolTips;
  CPageValues m_values;
  std::unique_ptr<CConfigPageTask> m_task;
  std::deque<ConfigPlan> m_pending;
  bool m_showing = false;  // controls are being filled; their signals are not edits
};
