// Parameters: reading, writing and describing the drive's PDIDs by name or number.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CommandRegistry.h"
#include "comm/DriveApi.h"
#include "comm/DriveMessages.h"
#include "comm/StatusTexts.h"
#include "params/PdidTypes.h"

namespace {

// Numbers win over names: text that parses as an integer is accepted only inside
// 1..kPdidTableSize-1 and is never looked up as a name. Any other text goes to the name table,
// where a negative result means unknown. On failure the reason is printed here, so callers just
// return kExitUsage.
std::optional<int> ResolvePdid(const std::string& nameOrNumber) {
  if (const auto number = ParseCliInt(nameOrNumber)) {
    if (*number >= 1 && *number < kPdidTableSize) return number;
  } else if (const int pdid = CParameter::NumberFromName(nameOrNumber); pdid >= 0) {
    return pdid;
  }
  CliFail("'" + nameOrNumber + "' is no parameter name or number 1..1999; nothing was sent");
  return std::nullopt;
}

// The built-in table knows most types; for the rest the drive's own description tells.
uint32_t TypeOf(CDriveApi& drive, int pdid) {
  const uint32_t type = CParameter::TypeFromNumber(static_cast<uint32_t>(pdid));
  if (type != kTypeUnknown) return type;
  // The description is fetched only when the table returns kTypeUnknown. A failed read also yields
  // kTypeUnknown, which Write turns into a usage error.
  CPDIDDescription description;
  return drive.ReadFullDescription(pdid, description) ? description.type : kTypeUnknown;
}

void EmitValue(CCliOutput& out, int pdid, const CPDIDValue& value) {
  const std::string name(CParameter::NameFromNumber(static_cast<uint32_t>(pdid)));
  const std::string unit(CParameter::UnitName(static_cast<uint32_t>(pdid)));
  // A value of unknown type has no decoded form, so its raw hex stands in for the text. JSON
  // carries both "value" and "raw", so the bytes are always visible.
  const std::string text = value.Type() == kTypeUnknown ? value.HexText() : value.Text();
  if (out.Json()) {
    out.Writer().BeginObject().Field("pdid", pdid).Field("name", name).Field("type", value.Type())
        .Field("value", text).Field("raw", value.HexText()).Field("unit", unit).EndObject();
  } else {
    // Example: a named PDID with a unit prints as "NAME (290) = 12.5 UNIT". Without a table name
    // the label is "PDID", and an empty unit adds no trailing space.
    out.Line((name.empty() ? "PDID" : name) + " (" + std::to_string(pdid) + ") = " + text + (unit.empty() ? "" : " " + unit));
  }
}

// The reason on stderr, and in --json mode an item of the document that says so.
void EmitItemFailure(CCliContext& ctx, int pdid, const std::string& what) {
  // LastStatus belongs to the most recent drive call, so this must run straight after the failed
  // request, before any other traffic.
  const int result = ctx.Drive().LastStatus();
  const std::string reason(ErrorShortName(result));
  const std::string advice = ctx.FailureAdvice(result);
  CliFail(what + " failed: " + reason + " (status " + std::to_string(result) + ")" + (advice.empty() ? "" : "; " + advice));
  // In text mode stderr already has everything. In JSON, the item with "ok": false gives a failed
  // PDID its own entry in the array, as a successful one gets from EmitValue.
  if (!ctx.Out().Json()) return;
  ctx.Out().Writer().BeginObject().Field("pdid", pdid)
      .Field("name", CParameter::NameFromNumber(static_cast<uint32_t>(pdid))).Field("ok", false)
      .Field("error", what + " failed").Field("status", result).Field("reason", reason).EndObject();
}

int Ping(CCliContext& ctx, CliArgs) {
  CDriveApi& drive = ctx.Drive();
  CCliOutput& out = ctx.Out();
  CPDIDValue value;
  // The drive is addressed through its "Ping" parameter; any answer counts, and the value itself
  // is discarded.
  if (!drive.ReadPDIDByName("Ping", value)) return ctx.DriveFailure("ping");
  if (out.Json())
    out.Writer().BeginObject().Field("ok", true).Field("device", drive.DevicePath())
        .Field("address", drive.SlaveAddress()).Field("baud", drive.BaudRate()).EndObject();
  out.Line("Drive answered at address " + std::to_string(drive.SlaveAddress()) + " on " + drive.DevicePath() +
           " (" + std::to_string(drive.BaudRate()) + " baud)");
  return kExitOk;
}

int Read(CCliContext& ctx, CliArgs args) {
  std::vector<int> pdids;
  // Every argument is resolved before the first request, so one misspelled name aborts the whole
  // command with nothing sent.
  for (const auto& arg : args) {
    const auto pdid = ResolvePdid(arg);
    if (!pdid) return kExitUsage;
    pdids.push_back(*pdid);
  }
  CCliOutput& out = ctx.Out();
  if (out.Json()) out.Writer().BeginArray();
  int code = kExitOk;
  for (const int pdid : pdids) {
    // TypeOf is called only for PDIDs the built-in table cannot type, so that the drive's
    // description is read ahead of ReadPDID. The returned type is discarded.
    if (CParameter::TypeFromNumber(static_cast<uint32_t>(pdid)) == kTypeUnknown) TypeOf(ctx.Drive(), pdid);  // learn its type
    CPDIDValue value;
    if (ctx.Drive().ReadPDID(pdid, value)) {
      EmitValue(out, pdid, value);
      continue;
    }
    // One refused PDID leaves the others' values standing.
    EmitItemFailure(ctx, pdid, "read of PDID " + std::to_string(pdid));
    // The loop keeps going after a failure; the exit code only records that at least one read
    // failed.
    code = kExitDriveFailure;
  }
  if (out.Json()) out.Writer().EndArray();
  return code;
}

// The drive's own limits when it describes the PDID; otherwise the built-in table's.
bool CheckBeforeWrite(CDriveApi& drive, int pdid, const std::string& name, const CPDIDValue& value,
                      std::string& message) {
  // The description itself goes unused here; a successful read only selects the drive's range
  // check by name. Float values always take that path. Other types fall back to the table's limits
  // by number when the drive gives no description.
  CPDIDDescription description;
  if (drive.ReadFullDescription(pdid, description) || value.Type() == kTypeFloat)
    return drive.CheckRange(name, value, message);
  return CParameter::CheckRangeOfNumber(static_cast<uint32_t>(pdid), value, message);
}

int Write(CCliContext& ctx, CliArgs args) {
  struct Assignment {
    int pdid;
    std::string name;
    CPDIDValue value;
  };
  CDriveApi& drive = ctx.Drive();
  std::vector<Assignment> assignments;
  for (const auto& arg : args) {
    // Only the first '=' splits, so "A=B=C" assigns "B=C" to A. An empty name ("=5") or no '=' at
    // all is a usage error.
    const auto eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) {
      CliFail("write expects NAME=VALUE, not '" + arg + "'");
      return kExitUsage;
    }
    const auto pdid = ResolvePdid(arg.substr(0, eq));
    if (!pdid) return kExitUsage;
    const uint32_t type = TypeOf(drive, *pdid);
    // Text parameters belong to write-string, and untyped ones cannot be parsed, so both are
    // refused before the value is looked at.
    if (type == kTypeUnknown || type == kTypeString) {
      CliFail("PDID " + std::to_string(*pdid) + (type == kTypeString ? " holds text: use write-string" : " has an unknown type"));
      return kExitUsage;
    }
    // The label falls back from the built-in name to the drive's description name to "PDID n", so
    // every message names something.
    std::string name(CParameter::NameFromNumber(static_cast<uint32_t>(*pdid)));
    if (name.empty()) name = drive.DriveDescription(*pdid).name;
    if (name.empty()) name = "PDID " + std::to_string(*pdid);
    const std::string_view text = std::string_view(arg).substr(eq + 1);
    CPDIDValue value;
    UserValueError error = UserValueError::kNone;
    if (!CPDIDValue::ParseUserValue(type, text, value, error)) {
      CliFail(name + ": " + CPDIDValue::UserValueErrorText(error, type, text) + "; nothing was written");
      return kExitUsage;
    }
    assignments.push_back({*pdid, name, value});
  }
  // Every value is checked before anything is sent, so a refused value changes nothing.
  for (const auto& a : assignments) {
    std::string message;
    if (!CheckBeforeWrite(drive, a.pdid, a.name, a.value, message)) {
      CliFail(a.name + ": " + message + "; nothing was written");
      // A range refusal exits with kExitDriveFailure, while the parse errors above exit with
      // kExitUsage.
      return kExitDriveFailure;
    }
  }
  CCliOutput& out = ctx.Out();
  if (out.Json()) out.Writer().BeginArray();
  for (const auto& a : assignments) {
    // Writes run in argument order and stop at the first failure. Assignments already written stay
    // written, since only the range checks were done up front.
    if (!drive.WritePDID(a.pdid, a.value)) return ctx.DriveFailure("write of " + a.name);
    CPDIDValue readBack;
    if (!drive.ReadPDID(a.pdid, readBack)) return ctx.DriveFailure("read-back of " + a.name);
    // The read-back value is printed, not the requested one, so the output shows what the drive
    // holds after the write.
    EmitValue(out, a.pdid, readBack);
  }
  if (out.Json()) out.Writer().EndArray();
  return kExitOk;
}

int Describe(CCliContext& ctx, CliArgs args) {
  // args[0] is read without a size check, matching the argument count 1 listed for this command
  // below.
  const auto pdid = ResolvePdid(args[0]);
  if (!pdid) return kExitUsage;
  CPDIDDescription d;
  if (!ctx.Drive().ReadFullDescription(*pdid, d)) return ctx.DriveFailure("describe of PDID " + std::to_string(*pdid));
  const std::string text(CParameter::TextOfPdid(static_cast<uint32_t>(*pdid)));
  // One list feeds both output forms, so their keys stay in step. TypeText is copied into a string
  // to fit the pair.
  const std::pair<std::string_view, std::string> fields[] = {
      {"name", d.name},
      {"type", std::string(d.TypeText())},
      {"unit type", d.UnitTypeText()},
      {"unit", d.UnitNameText()},
      {"default", d.DefaultText()},
      {"minimum", d.MinimumText()},
      {"maximum", d.MaximumText()},
      {"attributes", d.AttributeText()},
      {"text", text},
  };
  CCliOutput& out = ctx.Out();
  if (out.Json()) {
    auto& w = out.Writer().BeginObject().Field("pdid", *pdid);
    // JSON keeps every field, empty or not, and adds the numeric attribute beside its text.
    for (const auto& [key, value] : fields) w.Field(key, value);
    w.Field("attribute", d.attribute).EndObject();
    return kExitOk;
  }
  out.Line("PDID " + std::to_string(*pdid));
  for (const auto& [key, value] : fields)
    if (!value.empty()) out.Line("  " + std::string(key) + std::string(12 - key.size(), ' ') + value);
  return kExitOk;
}

int ReadString(CCliContext& ctx, CliArgs args) {
  const auto pdid = ResolvePdid(args[0]);
  if (!pdid) return kExitUsage;
  std::string text;
  if (!ctx.Drive().ReadString(*pdid, text)) return ctx.DriveFailure("read-string of PDID " + std::to_string(*pdid));
  CCliOutput& out = ctx.Out();
  if (out.Json()) out.Writer().BeginObject().Field("pdid", *pdid).Field("text", text).EndObject();
  out.Line(text);
  return kExitOk;
}

int WriteString(CCliContext& ctx, CliArgs args) {
  const auto pdid = ResolvePdid(args[0]);
  if (!pdid) return kExitUsage;
  std::string text = args[1];
  // Separate words are rejoined with one space each. Spacing inside a single quoted argument is
  // kept as typed.
  for (size_t i = 2; i < args.size(); ++i) text += " " + args[i];
  // The length is checked locally, so an overlong text never reaches the drive.
  if (text.size() > kMaxPayloadBytes) {
    CliFail("the text has " + std::to_string(text.size()) + " characters, more than one message carries (" +
            std::to_string(kMaxPayloadBytes) + "); nothing was sent");
    return kExitUsage;
  }
  if (!ctx.Drive().WriteString(*pdid, text)) return ctx.DriveFailure("write-string of PDID " + std::to_string(*pdid));
  CCliOutput& out = ctx.Out();
  if (out.Json()) out.Writer().BeginObject().Field("ok", true).Field("pdid", *pdid).Field("text", text).EndObject();
  out.Line("written");
  return kExitOk;
}

int List(CCliContext& ctx, CliArgs) {
  std::vector<uint16_t> all;
  uint16_t first = 1;
  // Indices arrive in batches, and each next request starts one past the last index received. For
  // example, a batch ending at 290 makes the next request start at 291.
  while (true) {
    std::vector<uint16_t> batch;
    if (!ctx.Drive().ReadListIndices(first, batch)) return ctx.DriveFailure("list");
    if (batch.empty()) break;
    all.insert(all.end(), batch.begin(), batch.end());
    // A last index of 0xFFFF would wrap first to 0, and one below first means no progress; either
    // would otherwise repeat forever.
    if (batch.back() == 0xFFFF || batch.back() < first) break;  // a drive that does not move on
    first = static_cast<uint16_t>(batch.back() + 1);
  }
  CCliOutput& out = ctx.Out();
  if (out.Json()) {
    auto& w = out.Writer().BeginArray();
    for (const uint16_t pdid : all)
      w.BeginObject().Field("pdid", pdid).Field("name", CParameter::NameFromNumber(pdid)).EndObject();
    w.EndArray();
    return kExitOk;
  }
  for (const uint16_t pdid : all) out.Line(std::to_string(pdid) + " " + std::string(CParameter::NameFromNumber(pdid)));
  out.Line("Total indices is " + std::to_string(all.size()));
  return kExitOk;
}

}  // namespace

CliGroup ParameterCommands() {
  // The number after each handler matches the arguments that handler indexes unchecked: describe
  // and read-string use args[0], and write-string uses args[1].
  static constexpr CliCommand kCommands[] = {
      {"ping", "", "ask the drive for its Ping parameter", "", Ping, 0, kNeedsDrive},
      {"read", "NAME|NUMBER...", "read parameters",
       "Each parameter is given by its name (VLIMP) or its number (290); the value is printed\n"
       "with its unit. A name or number that does not exist sends nothing.",
       Read, 1, kNeedsDrive},
      {"write", "NAME=VALUE...", "range-check, write and read back parameters",
       "Every value is checked against the drive's limits before anything is sent, so one bad\n"
       "value changes nothing; each written parameter is read back and printed.",
       Write, 1, kNeedsDrive},
      {"describe", "NAME|NUMBER", "the drive's description of a parameter",
       "Type, unit, default, minimum, maximum and attributes as the drive reports them.", Describe, 1,
       kNeedsDrive},
      {"read-string", "NAME|NUMBER", "read a text parameter (Motor.Name, Serial.Number, ...)", "", ReadString, 1,
       kNeedsDrive},
      {"write-string", "NAME|NUMBER TEXT", "write a text parameter",
       "The words after the parameter are joined by single spaces into the text.", WriteString, 2, kNeedsDrive},
      {"list", "", "the parameter numbers the drive knows", "", List, 0, kNeedsDrive},
  };
  return {"parameters", kCommands};
}
