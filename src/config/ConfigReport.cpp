/*
 * Builds the texts a configuration page shows beyond its raw values. BindingText turns one bound
 * value into its displayed text. DerivedPageTexts dispatches on the page's id to one of the Add
 * helpers, each of which reads already-fetched values from a CPageValues and appends label and
 * text rows. ShownMaxCommand converts the stored analog maximum back to the figure the page shows.
 * Nothing here talks to the drive: every value comes from an earlier read, and a missing or failed
 * read yields an empty text or no row rather than an error.
 */
#include "config/ConfigReport.h"

#include <array>
#include <bitset>

#include "base/Markup.h"
#include "config/ConfigRules.h"
#include "params/CodeTexts.h"

namespace {

// Narrowing to float first formats the number the same way as the drive's own float values.
std::string FormatNumber(double value) { return CPDIDValue::FloatText(static_cast<float>(value)); }

// Empty when the map was not read. A code missing from the table shows as "Invalid (5)", since
// code 5 is absent from output 1's table. A known code shows as "Velocity Feedback (Medium), 2288
// RPM/V".
std::string AnalogOutputText(std::span<const AnalogOutputSignal> table, std::optional<int32_t> code) {
  if (!code) return {};
  const AnalogOutputSignal* signal = FindAnalogOutputSignal(table, *code);
  if (signal == nullptr) return "Invalid (" + std::to_string(*code) + ")";
  return std::string(signal->signal) + ", " + AnalogScaleMarkup(*signal);
}

void AddDriveSetup(const CPageValues& values, std::vector<DerivedText>& texts) {
  const auto configured = values.Integer("Motor.Configured");
  const auto drivePeak = values.Number("DIPEAK");
  const auto motorPeak = values.Number("MDB.Ipeak");
  // The warning appears only for a configured motor and only when both peak currents were read; an
  // unread Motor.Configured counts as not configured.
  if (configured.value_or(0) != 0 && drivePeak && motorPeak) {
    const std::string_view warning = PeakCurrentWarning(static_cast<float>(*drivePeak), static_cast<float>(*motorPeak));
    if (!warning.empty()) texts.push_back({"Warning", std::string(warning)});
  }
}

void AddAnalogIO(const CPageValues& values, std::vector<DerivedText>& texts) {
  const auto opmode = values.Integer("OPMODE");
  // A failed OPMODE read is treated as no analog input mode, so the max command row is skipped and
  // the mode row is left empty.
  const AnalogInputMode mode = opmode ? AnalogInputModeOf(*opmode) : AnalogInputMode::kNone;
  texts.push_back({"Analog Input Mode", opmode ? std::string(AnalogInputModeText(mode)) : std::string()});
  if (mode != AnalogInputMode::kNone) {
    const auto shown = ShownMaxCommand(values);
    texts.push_back({mode == AnalogInputMode::kCurrent ? "Max Icmd" : "Max Vcmd", shown ? FormatNumber(*shown) : ""});
  }
  // Both output rows are appended even when the map reads failed, so the page always has these two
  // rows.
  texts.push_back({"Analog Output 1", AnalogOutputText(AnalogOutput1Signals(), values.Integer("DM1MAP(BU)"))});
  texts.push_back({"Analog Output 2", AnalogOutputText(AnalogOutput2Signals(), values.Integer("DM2MAP(BU)"))});
}

void AddDigitalInputs(const CPageValues& values, std::vector<DerivedText>& texts) {
  std::array<std::optional<int32_t>, kDigitalInputCount> functions;
  // Builds the names IN1MODE through IN9MODE. An entry stays empty when its read failed;
  // InputConflicts ignores it and the loop below skips it.
  for (int i = 0; i < kDigitalInputCount; ++i) functions[i] = values.Integer("IN" + std::to_string(i + 1) + "MODE");
  const std::vector<bool> conflicts = InputConflicts(functions);
  for (int i = 0; i < kDigitalInputCount; ++i) {
    if (!functions[i]) continue;
    std::string text = InputTriggerUsed(*functions[i]) ? "trigger used" : "trigger not used";
    if (conflicts[i]) text += ", " + std::string(kConflictMarkup);
    texts.push_back({"Input " + std::to_string(i + 1), text});
  }
}

void AddDigitalOutputs(const CPageValues& values, std::vector<DerivedText>& texts) {
  const auto function = values.Integer("O3MODE");
  // Without O3MODE no row is added at all. A function without a mask word stops after the trigger
  // label, which then reads "Threshold".
  if (!function) return;
  texts.push_back({"Output 3 Trigger", std::string(Output3TriggerLabel(*function))});
  const MaskWord word = MaskWordOf(*function);
  const auto mask = values.Integer("O3TRIG");
  if (word == MaskWord::kNone || !mask) return;
  const auto names = MaskBitNames(word);
  // Example: a drive status mask of 0x41 sets bits 0 and 6 and lists "0 Hardware Disabled, 6 Cold
  // Start Required". A mask with no set bits prints "none".
  const std::bitset<32> bits(static_cast<uint32_t>(*mask));
  std::string set;
  for (size_t bit = 0; bit < names.size(); ++bit)
    if (bits[bit]) set += (set.empty() ? "" : ", ") + std::to_string(bit) + " " + std::string(names[bit]);
  texts.push_back({"Mask Bits", set.empty() ? "none" : set});
}

}  // namespace

std::string BindingText(const PageBinding& binding, const CPageValues& values) {
  const auto text = values.Text(binding.pdid);
  if (!text) return {};
  switch (binding.kind) {
    case BindingKind::kChoice: {
      // The code is looked up in the code-text table that ChoiceTexts picks for the binding's
      // choice table.
      const int32_t code = *values.Integer(binding.pdid);
      return std::string(CodeTextOf(ChoiceTexts(binding.choices), code, "Invalid"));
    }
    case BindingKind::kModel: return DriveModelText(static_cast<uint32_t>(*values.Integer(binding.pdid)));
    // Any nonzero value counts as Yes.
    case BindingKind::kFlag: return *values.Integer(binding.pdid) != 0 ? "Yes" : "No";
    // Number, text and function bindings show the value's text as read.
    default: return *text;
  }
}

std::optional<double> ShownMaxCommand(const CPageValues& values) {
  const auto opmode = values.Integer("OPMODE");
  if (!opmode) return std::nullopt;
  const AnalogInputMode mode = AnalogInputModeOf(*opmode);
  if (mode == AnalogInputMode::kNone) return std::nullopt;
  const auto stored = values.Number(MaxCommandPdid(mode));
  if (!stored) return std::nullopt;
  // Example: VSCALE1 read as 642.5 in velocity mode shows 642.5 / 0.6425 = 1000. In current mode
  // ISCALE1 is shown unchanged.
  return MaxCommandFromDrive(mode, *stored);
}

std::vector<DerivedText> DerivedPageTexts(const ConfigPageDef& page, const CPageValues& values) {
  // Pages without derived rules return an empty list; rows keep the order in which each helper
  // appends them.
  std::vector<DerivedText> texts;
  switch (page.id) {
    case PageId::kDriveSetup: AddDriveSetup(values, texts); break;
    case PageId::kAnalogIO: AddAnalogIO(values, texts); break;
    case PageId::kDigitalInputs: AddDigitalInputs(values, texts); break;
    case PageId::kDigitalOutputs: AddDigitalOutputs(values, texts); break;
    default: break;
  }
  return texts;
}

std::string PlainText(std::string_view markup) { return MarkupPlainText(ParseMarkup(markup)); }
