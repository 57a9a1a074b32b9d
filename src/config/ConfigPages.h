#pragma once

#include <span>
#include <string_view>

#include "params/CodeTexts.h"

// The configuration pages as data: which views hold which pages, and which PDIDs each page
// binds, by name, with how a control shows them. Windows and z520ctl build from these tables,
// so both always show the same PDIDs.

// How a bound PDID is shown and edited.
enum class BindingKind {
  kNumber,    // an edit field; the text is parsed for the PDID's type
  kChoice,    // a combo box filled from a code-text table
  kFlag,      // a check box, 0 or 1
  kText,      // a string PDID
  kModel,     // the drive model code, shown as the model's name
  kFunction,  // a function PDID, written by a button and never read
};

// The code-text table a choice is filled from.
enum class ChoiceTable {
  kNone,
  kOperatingModes,
  kInputFunctions,
  kOutputFunctions,
  kMonitor1,  // analog output 1 signals, in the page's order
  kMonitor2,
};

struct PageBinding {
  std::string_view pdid;   // the PDID's name, as the drive names it
  std::string_view label;  // the control's label; a binding with an empty label shares the row above
  BindingKind kind = BindingKind::kNumber;
  ChoiceTable choices = ChoiceTable::kNone;
  bool readOnly = false;   // shown, never written from this page
};

// Which page it is, for the rules that only some pages apply.
enum class PageId {
  kDriveSetup,
  kGearing,
  kTuning,
  kFaultDisableConditions,
  kFaultThresholds,
  kAnalogIO,
  kDigitalInputs,
  kDigitalOutputs,
  kMotor,
  kFeedback,
  kMechanical,
};

struct ConfigPageDef {
  PageId id;
  std::string_view key;        // z520ctl's --page name
  std::string_view tab;        // the tab's text
  int resource;                // the dialog resource number
  std::string_view className;  // the page's window class
  std::span<const PageBinding> bindings;
};

struct ConfigViewDef {
  std::string_view className;
  int navigationCode;  // the navigation tree's code that shows the view
  std::span<const ConfigPageDef> pages;
};

// The three configuration views in the order the navigation tree lists them.
std::span<const ConfigViewDef> ConfigViews();
// The view of a navigation code, or null.
const ConfigViewDef* ConfigViewOfCode(int navigationCode);
// A page by its key or tab text, ignoring case; null when there is none.
const ConfigPageDef* FindConfigPage(std::string_view name);
const ConfigPageDef& ConfigPage(PageId id);
// The binding of a PDID on the page, or null.
const PageBinding* FindBinding(const ConfigPageDef& page, std::string_view pdid);
// The code-text table of a choice (empty for kNone).
std::span<const CodeText> ChoiceTexts(ChoiceTable table);
