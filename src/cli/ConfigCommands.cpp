// Configuration pages: every page's PDIDs with their values, units and the page's own texts,
// read with the same bindings and rules as the desktop program's pages.
#include <string>
#include <vector>

#include "cli/CommandRegistry.h"
#include "comm/DriveApi.h"
#include "config/ConfigPages.h"
#include "config/ConfigReport.h"
#include "config/ConfigValues.h"
#include "params/PdidTypes.h"

namespace {

// A negative number from NumberFromName means the name has no PDID number, and then no unit is
// shown.
std::string UnitOf(std::string_view pdid) {
  const int32_t number = CParameter::NumberFromName(pdid);
  return number < 0 ? std::string() : std::string(CParameter::UnitName(static_cast<uint32_t>(number)));
}

// "NAME = VALUE UNIT (TEXT)", one line per PDID so two drives' outputs compare with diff.
std::string ValueLine(const PageBinding& binding, const CPageValues& values) {
  // String values are quoted so an empty or space-holding value stays visible; the binding's text
  // is appended only when it differs from the value, which avoids lines like "5 (5)".
  const std::string name(binding.pdid);
  const auto value = values.Text(binding.pdid);
  if (!value) return name + " = ? (read failed)";
  std::string line = name + " = " + (TypeOfPdid(binding.pdid) == kTypeString ? "\"" + *value + "\"" : *value);
  if (const std::string unit = UnitOf(binding.pdid); !unit.empty()) line += " " + unit;
  const std::string text = BindingText(binding, values);
  if (!text.empty() && text != *value) line += " (" + text + ")";
  return line;
}

// allRead is only ever cleared, once for each PDID whose read failed, and never set back; Config
// checks it after all pages.
void EmitText(CCliOutput& out, const ConfigPageDef& page, const CPageValues& values, bool& allRead) {
  out.Line("[" + std::string(page.key) + "] " + std::string(page.tab));
  for (const std::string_view pdid : PageReads(page)) {
    const PageBinding* binding = FindBinding(page, pdid);
    if (!values.Text(pdid)) allRead = false;
    out.Line("  " + ValueLine(*binding, values));
  }
  for (const DerivedText& derived : DerivedPageTexts(page, values))
    out.Line("  " + derived.label + ": " + PlainText(derived.text));
}

// One object per page: failed reads carry "error" instead of value, unit and text, and derived
// texts appear both as plain text and as their markup.
void EmitJson(CCliOutput& out, const ConfigPageDef& page, const CPageValues& values, bool& allRead) {
  CJsonWriter& json = out.Writer();
  json.BeginObject().Field("page", page.key).Field("tab", page.tab).Key("values").BeginArray();
  for (const std::string_view pdid : PageReads(page)) {
    const PageBinding* binding = FindBinding(page, pdid);
    const auto value = values.Text(pdid);
    json.BeginObject().Field("name", pdid).Field("pdid", CParameter::NumberFromName(pdid));
    if (value) {
      json.Field("value", *value).Field("unit", UnitOf(pdid)).Field("text", BindingText(*binding, values));
    } else {
      allRead = false;
      json.Field("error", "read failed");
    }
    json.EndObject();
  }
  json.EndArray().Key("derived").BeginArray();
  for (const DerivedText& derived : DerivedPageTexts(page, values))
    json.BeginObject().Field("label", derived.label).Field("text", PlainText(derived.text)).Field("markup", derived.text)
        .EndObject();
  json.EndArray().EndObject();
}

int Config(CCliContext& ctx, CliArgs args) {
  std::vector<const ConfigPageDef*> pages;
  if (!args.empty()) {
    // Anything other than exactly the two words "--page NAME" gives null, so a wrong option and an
    // unknown page name get the same message listing every page key.
    const ConfigPageDef* page = args.size() == 2 && args[0] == "--page" ? FindConfigPage(args[1]) : nullptr;
    if (page == nullptr) {
      std::string names;
      for (const auto& view : ConfigViews())
        for (const auto& p : view.pages) names += (names.empty() ? "" : ", ") + std::string(p.key);
      CliFail("config takes only --page NAME, with NAME one of " + names);
      return kExitUsage;
    }
    pages.push_back(page);
  } else {
    for (const auto& view : ConfigViews())
      for (const auto& page : view.pages) pages.push_back(&page);
  }
  CCliContext::CatchStopSignals();
  CCliOutput& out = ctx.Out();
  bool allRead = true;
  // The outer array is opened before the loop and closed after it, even when a stop ends the loop
  // early, so the document stays balanced.
  if (out.Json()) out.Writer().BeginArray();
  for (const ConfigPageDef* page : pages) {
    // The stop callback lets ReadPage end early; a page cut short that way is not printed, and no
    // later page is read.
    const CPageValues values = ReadPage(ctx.Drive(), *page, [] { return CCliContext::StopRequested(); });
    if (CCliContext::StopRequested()) break;
    if (out.Json())
      EmitJson(out, *page, values, allRead);
    else
      EmitText(out, *page, values, allRead);
  }
  if (out.Json()) out.Writer().EndArray();
  if (!allRead) {
    // Flushing first puts the values that were read ahead of the error message; the failure text
    // describes the drive's last read.
    out.Flush();
    CliFail("some values could not be read: " + DriveFailureText(ctx.Drive(), "the last read"));
    return kExitDriveFailure;
  }
  return kExitOk;
}

}  // namespace

CliGroup ConfigCommands() {
  static constexpr CliCommand kCommands[] = {
      {"config", "[--page NAME]", "every configuration page's PDIDs with values, units\nand the page's own texts",
       "Pages: drive-setup, gearing, tuning, fault-disable, fault-thresholds, analog-io,\n"
       "digital-inputs, digital-outputs, motor, feedback, mechanical (or the tab's text).\n"
       "One line per PDID, so the outputs of two drives compare with diff.",
       Config, 0, kNeedsDrive | kLocksPerPoll},
  };
  return {"configuration", kCommands};
}
