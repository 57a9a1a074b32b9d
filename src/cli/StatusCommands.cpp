// Status: the drive's status variables and fault texts, enabling and disabling, and watch, the
// status panel on a terminal.
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/CommandRegistry.h"
#include "comm/DriveApi.h"
#include "comm/StatusTexts.h"
#include "status/FaultText.h"

namespace {

// How the Status page reads each status variable.
enum class VariableForm { kSigned, kFloat, kFlag, kWord };

// Tells the Status output how to label one status variable and how to turn its raw 32-bit word
// into text.
struct VariableRow {
  std::string_view name;
  std::string_view unit;
  VariableForm form;
};

// Indexed by variable number minus one, so row k describes the word that v.Variable(k + 1)
// returns; reordering rows relabels the printed values.
constexpr VariableRow kVariables[StatusVariables::kCount] = {
    {"Position feedback", "counts", VariableForm::kSigned},
    {"Position command", "counts", VariableForm::kSigned},
    {"Current command", "A", VariableForm::kFloat},
    {"Velocity command", "RPM", VariableForm::kFloat},
    {"Velocity feedback", "RPM", VariableForm::kFloat},
    {"Hardware enable input", "", VariableForm::kFlag},
    {"Drive status word", "", VariableForm::kWord},
    {"Panic word", "", VariableForm::kWord},
    {"Fault word", "", VariableForm::kWord},
    {"Input word", "", VariableForm::kWord},
    {"Reserved", "", VariableForm::kWord},
    {"Base unit fault word", "", VariableForm::kWord},
    {"Option card fault word", "", VariableForm::kWord},
    {"Warning word", "", VariableForm::kWord},
};

// Reinterprets the same raw word according to the form. For example, 0xFFFFFFFF prints as "-1" for
// kSigned and as "0xFFFFFFFF" for kWord. For kFloat, the bits 0x3F800000 become the float 1.0,
// which CPDIDValue::FloatText formats.
std::string VariableValueText(VariableForm form, uint32_t word) {
  char text[32];
  switch (form) {
    case VariableForm::kSigned:
      std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(word));
      break;
    case VariableForm::kFloat:
      return CPDIDValue::FloatText(std::bit_cast<float>(word));
    case VariableForm::kFlag:
      // Any nonzero word counts as on, not just 1.
      return word != 0 ? "1 (on)" : "0 (off)";
    case VariableForm::kWord:
      std::snprintf(text, sizeof text, "0x%08X", word);
      break;
  }
  // Only the kSigned and kWord cases reach here; the other forms return early.
  return text;
}

// "Variable  9  Fault word              0x00000024"
std::string VariableLine(int number, uint32_t word) {
  // number runs from 1 to StatusVariables::kCount; numbers outside that range have no row.
  const VariableRow& row = kVariables[number - 1];
  char line[96];
  // The name is padded to 23 columns so values line up. The unit follows after one space, and is
  // left off with its space when empty.
  std::snprintf(line, sizeof line, "Variable %2d  %-23s %s%s%s", number, std::string(row.name).c_str(),
                VariableValueText(row.form, word).c_str(), row.unit.empty() ? "" : " ", std::string(row.unit).c_str());
  return line;
}

// Reads every status variable with one drive call, then renders the five word-based texts from
// that snapshot. A missing text (nullopt) means nothing to report for that word.
int Status(CCliContext& ctx, CliArgs) {
  StatusVariables v;
  if (!ctx.Drive().GetStatusVariables(v)) return ctx.DriveFailure("status");
  struct Section {
    std::string_view key;
    std::string_view title;
    std::optional<std::string> text;
    std::string_view none;
  };
  // The order of this array is the order of the sections in both the text and the JSON output.
  const Section sections[] = {
      {"faults", "Faults", RenderFaults(v.FaultWord()), "No faults"},
      {"panics", "Panics", RenderPanics(v.PanicWord()), "No panics"},
      {"warnings", "Warnings", RenderWarnings(v.WarningWord()), "No warnings"},
      {"baseUnitFaults", "Base unit faults", RenderBaseUnitFaults(v.BaseUnitFaultWord()), "No base unit faults"},
      {"optionCardFaults", "Option card faults", RenderOptionCardFaults(v.OptionCardFaultWord()), "No option card faults"},
  };
  CCliOutput& out = ctx.Out();
  if (out.Json()) {
    auto& w = out.Writer().BeginObject().Key("variables").BeginArray();
    // The JSON carries the raw words as integers, unformatted, in variable order.
    for (const uint32_t word : v.words) w.Integer(word);
    w.EndArray();
    for (const auto& s : sections) {
      w.Key(s.key).BeginArray();
      if (s.text) {
        size_t start = 0;
        // Splits the text into one JSON string per line. Because start may equal the size, a
        // trailing newline yields a final empty string: "A\nB\n" gives "A", "B", "".
        while (start <= s.text->size()) {
          const size_t end = s.text->find('\n', start);
          w.String(s.text->substr(start, end - start));
          if (end == std::string::npos) break;
          start = end + 1;
        }
      }
      w.EndArray();
    }
    w.EndObject();
    return kExitOk;
  }
  // Variables are numbered from 1, matching kVariables[number - 1] in VariableLine.
  for (int n = 1; n <= StatusVariables::kCount; ++n) out.Line(VariableLine(n, v.Variable(n)));
  for (const auto& s : sections) {
    if (!s.text) {
      out.Line(std::string(s.none));
      continue;
    }
    // The first body line is indented by the literal "\n   ". The loop then indents each later
    // line. The search starts at title.size() + 2 to skip the newline just inserted after the
    // colon.
    std::string text = std::string(s.title) + ":\n   " + *s.text;
    // Each replacement turns one newline into four characters, so the next search starts at at +
    // 4. For example, "Faults" with body "A\nB" becomes "Faults:\n   A\n   B".
    for (size_t at = text.find('\n', s.title.size() + 2); at != std::string::npos; at = text.find('\n', at + 4))
      text.replace(at, 1, "\n   ");
    out.Line(text);
  }
  return kExitOk;
}

// A drive call that only succeeds or fails, and what it prints when it succeeded.
int Confirmed(CCliContext& ctx, bool done, const std::string& what, const std::string& doneText) {
  if (!done) return ctx.DriveFailure(what);
  if (ctx.Out().Json()) ctx.Out().Writer().BeginObject().Field("ok", true).EndObject();
  ctx.Out().Line(doneText);
  return kExitOk;
}

int Enable(CCliContext& ctx, CliArgs) { return Confirmed(ctx, ctx.Drive().EnableDrive(), "enable", "Drive enabled"); }

int Disable(CCliContext& ctx, CliArgs) {
  return Confirmed(ctx, ctx.Drive().DisableDrive(), "disable", "Drive disabled");
}

// CDriveApi::ResetFaultsAndWarnings clears its cached PDID values and descriptions before sending
// the request.
int ResetFaults(CCliContext& ctx, CliArgs) {
  return Confirmed(ctx, ctx.Drive().ResetFaultsAndWarnings(), "reset-faults", "Faults and warnings reset");
}

// ---- watch: the status panel on a terminal ----

// 0 no answer, 1 enabled, 2 disabled: the panel's indicator states.
struct WatchState {
  // hardware and software hold 0, 1 or 2 and index the columns of kEnableStateTexts. The default 0
  // shows "No drive detected".
  int hardware = 0;
  int software = 0;
  std::string summary;
  std::string faultText;
  // Memberwise equality lets CWatchDisplay skip a poll whose result matches what is already shown.
  bool operator==(const WatchState&) const = default;
};

// Row 0 is used for the hardware indicator and row 1 for the software indicator. The column is the
// WatchState value 0..2.
constexpr std::string_view kEnableStateTexts[2][3] = {
    {"No drive detected", "Hardware enabled", "Hardware disabled"},
    {"No drive detected", "Software enabled", "Software disabled"},
};
// A set bit in the STATUS byte means that enable is off.
constexpr uint8_t kHardwareDisabledBit = 0x01;
constexpr uint8_t kSoftwareDisabledBit = 0x02;
constexpr auto kWatchInterval = std::chrono::milliseconds(250);

// For example, status 0x01 gives hardware 2 (disabled) and software 1 (enabled). Both bits clear
// give 1 for both.
int EnableState(uint8_t status, uint8_t disabledBit) { return (status & disabledBit) != 0 ? 2 : 1; }

std::string WithoutCarriageReturns(std::string text) {
  // Leaves only '\n' as a line break, since WatchLines and the JSON output split or carry the text
  // as is.
  std::erase(text, '\r');
  return text;
}

// One poll as the panel's poller makes it: STATUS, then the status variables with a single
// attempt, all under the drive's lock.
WatchState PollWatchState(CDriveApi& drive) {
  // The lock is held across both reads, so STATUS and the status variables come from one
  // uninterrupted exchange sequence on the drive.
  CDriveLock lock(drive);
  WatchState state;
  CPDIDValue status;
  // When STATUS cannot be read, both indicators stay 0 and the summary reports the link as down.
  if (!drive.ReadPDIDByName("STATUS", status)) {
    state.summary = std::string(SummaryLabel(FaultSummary::kCommDown));
    return state;
  }
  state.hardware = EnableState(status.Byte(), kHardwareDisabledBit);
  state.software = EnableState(status.Byte(), kSoftwareDisabledBit);
  drive.SetSingleAttempt();
  StatusVariables variables;
  // A failure here keeps the indicator states already read from STATUS but leaves the fault text
  // empty.
  if (!drive.GetStatusVariables(variables)) {
    state.summary = std::string(SummaryLabel(FaultSummary::kCommDown));
    return state;
  }
  state.summary = std::string(SummaryLabel(SummaryOf(variables)));
  state.faultText = WithoutCarriageReturns(ComposeFaultText(variables));
  return state;
}

// The first line joins the two indicator texts with the summary. Each fault-text line follows. An
// empty fault text adds no lines.
std::vector<std::string> WatchLines(const WatchState& state) {
  std::vector<std::string> lines = {std::string(kEnableStateTexts[0][state.hardware]) + ", " +
                                    std::string(kEnableStateTexts[1][state.software]) + " | " + state.summary};
  size_t start = 0;
  while (start < state.faultText.size()) {
    // Using min with the size turns npos into the end of the text. So "A\nB\n" gives "A" and "B"
    // with no empty last line, unlike the JSON split in Status.
    const size_t end = std::min(state.faultText.find('\n', start), state.faultText.size());
    lines.push_back(state.faultText.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Shows each new state: on a terminal it replaces the previous one in place, elsewhere it
// appends, so a log or pipe gets one block per change.
class CWatchDisplay {
 public:
  CWatchDisplay(CCliOutput& out, bool inPlace) : m_out(out), m_inPlace(inPlace) {}

  void Show(const WatchState& state) {
    // The state is stored before choosing an output form, so repeats are skipped in JSON mode too.
    if (m_shown && *m_shown == state) return;
    m_shown = state;
    if (m_out.Json()) return ShowJson(state);
    const auto lines = WatchLines(state);
    // Nothing is erased before the first block, because m_linesOnScreen starts at 0. Later, the
    // cursor moves up exactly as many lines as the previous block printed.
    if (m_inPlace && m_linesOnScreen > 0) std::printf("\x1b[%zuF\x1b[J", m_linesOnScreen);  // up, then clear below
    for (const auto& line : lines) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    // Remembered so the next redraw erases exactly this block, even if the new one has a different
    // line count.
    m_linesOnScreen = lines.size();
  }

 private:
  // One document per line, so a script can read the states as they come.
  void ShowJson(const WatchState& state) {
    // Flush pushes each document out at once, so a reader on a pipe sees every change as it
    // happens.
    m_out.Writer().BeginObject().Field("hardware", kEnableStateTexts[0][state.hardware])
        .Field("software", kEnableStateTexts[1][state.software]).Field("summary", state.summary)
        .Field("faultText", state.faultText).EndObject();
    m_out.Flush();
  }

  CCliOutput& m_out;
  bool m_inPlace;
  // Empty until the first Show, so the first poll is always printed.
  std::optional<WatchState> m_shown;
  size_t m_linesOnScreen = 0;
};

int Watch(CCliContext& ctx, CliArgs args) {
  std::optional<int> count;
  if (!args.empty()) {
    // Only the exact form "--count N" is accepted. The assignment inside the condition sets count,
    // and a failed parse or N below 1 makes it a usage error.
    if (args.size() != 2 || args[0] != "--count" || !(count = ParseCliInt(args[1])) || *count < 1) {
      CliFail("watch takes only --count N with N of at least 1");
      return kExitUsage;
    }
  }
  // Signals are caught before polling, so Ctrl-C ends the loop and Watch still returns kExitOk.
  CCliContext::CatchStopSignals();
  // Redrawing in place is used only when standard output is a terminal.
  CWatchDisplay display(ctx.Out(), isatty(STDOUT_FILENO) == 1);
  // Without --count the loop runs until a stop is requested. Every poll counts toward N, including
  // polls whose state is unchanged and not printed.
  for (int polls = 0; !CCliContext::StopRequested() && (!count || polls < *count); ++polls) {
    // The pause comes between polls, not before the first one. The stop check after it keeps a
    // signal during the pause from causing one more poll.
    if (polls > 0) std::this_thread::sleep_for(kWatchInterval);
    if (CCliContext::StopRequested()) break;
    display.Show(PollWatchState(ctx.Drive()));
  }
  return kExitOk;
}

}  // namespace

// watch carries kLocksPerPoll, and PollWatchState takes the drive's lock itself for each poll.
CliGroup StatusCommands() {
  static constexpr CliCommand kCommands[] = {
      {"status", "", "status variables with fault, panic and warning texts", "", Status, 0, kNeedsDrive},
      {"enable", "", "software enable the drive", "", Enable, 0, kNeedsDrive},
      {"disable", "", "software disable the drive", "", Disable, 0, kNeedsDrive},
      {"reset-faults", "", "reset faults and warnings", "", ResetFaults, 0, kNeedsDrive},
      {"watch", "[--count N]", "enable states and fault text, refreshed until Ctrl-C\n(or N polls)",
       "On a terminal the state is redrawn in place; in a pipe or log each change is printed once.\n"
       "With --json every change is one JSON document on its own line.",
       Watch, 0, kNeedsDrive | kLocksPerPoll},
  };
  return {"status", kCommands};
}
