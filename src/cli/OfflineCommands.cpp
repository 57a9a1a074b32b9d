// Offline drives (OfflineDrives.xml) and the motor database (MotorsDataBase.xml) of the data
// folder: listing, showing, CNS export and import, and deleting. A command that changes
// OfflineDrives.xml holds its lock file, so it never writes while the desktop program has the
// offline drives open.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/DataFolder.h"
#include "base/FileLock.h"
#include "cli/CliProgram.h"
#include "cli/CommandRegistry.h"
#include "params/CNSFile.h"
#include "params/MotorDatabase.h"
#include "params/OfflineCollection.h"
#include "params/OfflineTransfer.h"
#include "params/Parameter.h"

namespace {

// Each command in this file builds its collection or motor database on the folder that DataFolder
// returns for the dataDir option.
std::filesystem::path Folder(const CCliContext& ctx) { return DataFolder(ctx.Options().dataDir); }

// The holder text passed to CFileLock::Acquire carries this process id, for example "z520ctl
// (process 4312)".
std::string Holder() { return "z520ctl (process " + std::to_string(::getpid()) + ")"; }

// The drives of the data folder. A damaged file gives what could be read, and says on stderr
// what was dropped; false then.
bool LoadCollection(COfflineCollection& collection) {
  std::string message;
  // Load's message is reported only when the load fails. On success it is dropped.
  if (collection.Load(message)) return true;
  CliFail(message);
  return false;
}

// The drive named exactly so, or the only one named so ignoring case; null (with the reason on
// stderr) when there is none or more than one.
CDriveOffline* FindDrive(COfflineCollection& collection, const std::string& name) {
  // Exact-name matches come first. The case-insensitive pass runs only when no drive has the exact
  // name. For example, with drives "Axis1" and "axis1", "Axis1" finds one exact match and returns
  // it, while "AXIS1" finds two case-insensitive matches and fails naming the count 2.
  std::vector<size_t> found = collection.IndicesNamed(name);
  if (found.empty()) {
    for (size_t i = 0; i < collection.Count(); ++i)
      if (CParameter::SameName(collection.At(i)->Name(), name)) found.push_back(i);
  }
  // Exactly one match is required, so two drives that share the exact name also fail here.
  if (found.size() == 1) return collection.At(found.front());
  CliFail(found.empty() ? "there is no offline drive named '" + name + "' in " + collection.CurrentPath().string() +
                              " (z520ctl offline list shows them)"
                        : std::to_string(found.size()) + " offline drives are named '" + name +
                              "'; rename or delete one of them in the desktop program");
  return nullptr;
}

// A task text that is absent prints as an empty string in both the text and the JSON output.
std::string TextOr(const std::optional<std::string>& text) { return text.value_or(""); }

// In JSON this writes a "dropped" key into the object the caller already has open, so it must be
// called before that object's EndObject, as List does.
void EmitDropped(CCliOutput& out, const COfflineCollection& collection) {
  if (out.Json()) {
    out.Writer().Key("dropped").BeginArray();
    for (const auto& d : collection.Dropped())
      out.Writer().BeginObject().Field("name", d.name).Field("reason", d.reason).EndObject();
    out.Writer().EndArray();
    return;
  }
  for (const auto& d : collection.Dropped()) out.Line("dropped: \"" + d.name + "\": " + d.reason);
}

// When loaded is false the drives that could be read are still listed, and the status becomes
// kExitDriveFailure. In JSON the whole result is one object with "file", "drives" and "dropped".
int List(CCliContext& ctx, COfflineCollection& collection, bool loaded) {
  auto& out = ctx.Out();
  if (out.Json()) out.Writer().BeginObject().Field("file", collection.CurrentPath().string()).Key("drives").BeginArray();
  for (size_t i = 0; i < collection.Count(); ++i) {
    CDriveOffline& drive = *collection.At(i);
    std::string motor;
    // The motor name is stored as a string PDID of the drive. An empty result prints as "(none)"
    // in text mode.
    drive.ReadString(static_cast<int>(CDriveOffline::kMotorNamePdid), motor);
    const size_t pdids = drive.HeldNumbers().size();
    const size_t tasks = drive.StoredTaskNumbers().size();
    if (out.Json()) {
      out.Writer().BeginObject().Field("name", drive.Name()).Field("motor", motor).Field("pdids", pdids)
          .Field("tasks", tasks).EndObject();
      continue;
    }
    // snprintf into the fixed buffer cuts a longer line at 255 characters rather than writing past
    // the buffer.
    char line[256];
    std::snprintf(line, sizeof line, "%-32s %4zu PDIDs %4zu tasks  motor %s", drive.Name().c_str(), pdids, tasks,
                  motor.empty() ? "(none)" : motor.c_str());
    out.Line(line);
  }
  if (out.Json()) {
    out.Writer().EndArray();
    EmitDropped(out, collection);
    out.Writer().EndObject();
  } else {
    // The "No offline drives" line appears only after a good load. A failed load with nothing read
    // prints only the dropped lines, after the load message on stderr.
    if (collection.Count() == 0 && loaded) out.Line("No offline drives in " + collection.CurrentPath().string());
    EmitDropped(out, collection);
  }
  return loaded ? kExitOk : kExitDriveFailure;
}

// The two motor-name PDIDs are read first and shown in the header or the top fields. The PDID loop
// then skips them so they do not appear twice.
int Show(CCliContext& ctx, CDriveOffline& drive) {
  auto& out = ctx.Out();
  std::string motor;
  std::string smartMotor;
  drive.ReadString(static_cast<int>(CDriveOffline::kMotorNamePdid), motor);
  drive.ReadString(static_cast<int>(CDriveOffline::kSmartMotorNamePdid), smartMotor);
  if (out.Json()) {
    out.Writer().BeginObject().Field("name", drive.Name()).Field("motor", motor).Field("smartMotor", smartMotor);
    out.Writer().Key("pdids").BeginArray();
  } else {
    out.Line("Offline drive \"" + drive.Name() + "\"" + (motor.empty() ? "" : ", motor " + motor));
  }
  for (const uint32_t number : drive.HeldNumbers()) {
    if (number == CDriveOffline::kMotorNamePdid || number == CDriveOffline::kSmartMotorNamePdid) continue;
    CPDIDValue value;
    drive.ReadPDID(static_cast<int>(number), value);
    // The name and unit come from the description stored with the drive for that PDID number.
    const CPDIDDescription description = drive.StoredDescription(number);
    const std::string text = value.ShortestText();
    if (out.Json()) {
      out.Writer().BeginObject().Field("pdid", number).Field("name", description.name).Field("value", text)
          .Field("unit", description.unitName).EndObject();
      continue;
    }
    char line[256];
    std::snprintf(line, sizeof line, "%-5u %-26s %s%s%s", number, description.name.c_str(), text.c_str(),
                  description.unitName.empty() ? "" : " ", description.unitName.c_str());
    out.Line(line);
  }
  // In JSON this closes the "pdids" array and opens "tasks" inside the same drive object.
  if (out.Json()) out.Writer().EndArray().Key("tasks").BeginArray();
  for (const uint16_t number : drive.StoredTaskNumbers()) {
    CMotionTask task;
    drive.GetMotionTask(number, task);
    // Each task field may be absent. TextOr turns an absent field into an empty string, so every
    // task prints all seven fields.
    const CMotionTask::Texts t = task.ToTexts();
    if (out.Json()) {
      out.Writer().BeginObject().Field("task", number).Field("position", TextOr(t.position))
          .Field("velocity", TextOr(t.velocity)).Field("acceleration", TextOr(t.acceleration))
          .Field("deceleration", TextOr(t.deceleration)).Field("controlWord", TextOr(t.controlWord))
          .Field("nextTask", TextOr(t.nextTask)).Field("dwell", TextOr(t.dwell)).EndObject();
      continue;
    }
    out.Line("task " + std::to_string(number) + ": position " + TextOr(t.position) + ", velocity " + TextOr(t.velocity) +
             ", acceleration " + TextOr(t.acceleration) + ", deceleration " + TextOr(t.deceleration) +
             ", control word " + TextOr(t.controlWord) + ", next task " + TextOr(t.nextTask) + ", dwell " +
             TextOr(t.dwell));
  }
  if (out.Json()) out.Writer().EndArray().EndObject();
  return kExitOk;
}

int Export(CCliContext& ctx, CDriveOffline& drive, const std::string& path) {
  std::string message;
  if (!ExportOfflineDrive(drive, path, message)) {
    // The failure text reads as a sentence either way. For example, "disk full" with path a.cns
    // becomes "disk full. a.cns was not changed.", while "disk full." becomes "disk full. a.cns
    // was not changed."
    const bool sentence = !message.empty() && message.back() == '.';
    CliFail(message + (sentence ? " " : ". ") + path + " was not changed.");
    return kExitDriveFailure;
  }
  if (ctx.Out().Json())
    ctx.Out().Writer().BeginObject().Field("drive", drive.Name()).Field("file", path).EndObject();
  else
    ctx.Out().Line("Wrote offline drive \"" + drive.Name() + "\" to " + path);
  return kExitOk;
}

// Takes the lock and loads for a change. A file that did not load whole is changed only with
// --force, since the drives it dropped would be gone for good.
bool OpenForChange(COfflineCollection& collection, CFileLock& lock, bool force) {
  std::string message;
  // The lock is taken before the load, so the contents read and the later save both happen while
  // the caller's CFileLock holds it.
  if (!lock.Acquire(collection.LockPath(), Holder(), message)) {
    CliFail(message);
    return false;
  }
  if (collection.Load(message)) return true;
  CliFail(message);
  // With force, the load message has already gone to stderr and the change goes on with only the
  // drives that could be read.
  if (force) return true;
  CliFail("nothing was changed; repeat with --force to save the drives that could be read and lose the rest");
  return false;
}

bool SaveChange(COfflineCollection& collection) {
  std::string message;
  if (collection.Save(true, message)) return true;
  CliFail(message);
  return false;
}

// The CNS file is read and checked before any lock or load. An unreadable file, or one with
// nothing in it, therefore never touches OfflineDrives.xml.
int Import(CCliContext& ctx, COfflineCollection& collection, const std::string& name, const std::string& path,
           bool force) {
  std::string reason;
  CCNSFile file;
  if (const auto ec = file.ReadFile(path)) {
    CliFail("cannot read " + path + ": " + ec.message());
    return kExitDriveFailure;
  }
  // Problems in the CNS file are printed as path:line: reason: text and do not stop the import.
  // Only an empty result does.
  for (const auto& problem : file.Problems())
    std::fprintf(stderr, "%s:%d: %s: %s\n", path.c_str(), problem.line, problem.reason.c_str(), problem.text.c_str());
  if (file.ValueCount() == 0 && file.TaskNumbers().empty()) {
    CliFail(path + " holds no PDID value and no motion task; no offline drive was made");
    return kExitDriveFailure;
  }
  CFileLock lock;
  if (!OpenForChange(collection, lock, force)) return kExitDriveFailure;
  // The name is checked after the load because the check is made against the drives now in the
  // collection. A bad name is a usage error, not a drive failure.
  if (!IsNewOfflineDriveNameValid(collection, name, reason)) {
    CliFail(reason);
    return kExitUsage;
  }
  // The new drive points at the collection but is added only after the download succeeds. A failed
  // download leaves the collection unchanged and unsaved.
  auto drive = std::make_unique<CDriveOffline>(&collection);
  drive->SetName(name);
  std::string message;
  if (!DownloadCnsIntoOfflineDrive(*drive, file, message)) {
    CliFail(message + "\nThe download CNS operation is incomplete; no offline drive was made.");
    return kExitDriveFailure;
  }
  // The counts are taken before the drive is moved into the collection, because the unique_ptr is
  // empty after the move.
  const size_t pdids = drive->HeldNumbers().size();
  const size_t tasks = drive->StoredTaskNumbers().size();
  collection.Add(std::move(drive));
  if (!SaveChange(collection)) return kExitDriveFailure;
  if (ctx.Out().Json())
    ctx.Out().Writer().BeginObject().Field("drive", name).Field("file", path).Field("pdids", pdids).Field("tasks", tasks)
        .EndObject();
  else
    ctx.Out().Line("Made offline drive \"" + name + "\" from " + path + " (" + std::to_string(file.ValueCount()) +
                   " values, " + std::to_string(tasks) + " motion tasks)");
  return kExitOk;
}

int Delete(CCliContext& ctx, COfflineCollection& collection, const std::string& name, bool force) {
  CFileLock lock;
  if (!OpenForChange(collection, lock, force)) return kExitDriveFailure;
  // The drive is looked up only after the locked load, so the name is matched against the file
  // about to be rewritten.
  CDriveOffline* drive = FindDrive(collection, name);
  if (drive == nullptr) return kExitUsage;
  // The name is copied before Remove, so the report does not read the drive object after it has
  // left the collection.
  const std::string deleted = drive->Name();
  // Remove takes the drive's id from IdOf, not its position in the list.
  collection.Remove(static_cast<uint32_t>(collection.IdOf(drive)));
  if (!SaveChange(collection)) return kExitDriveFailure;
  if (ctx.Out().Json())
    ctx.Out().Writer().BeginObject().Field("deleted", deleted).EndObject();
  else
    ctx.Out().Line("Deleted offline drive \"" + deleted + "\" (the previous file is " +
                   collection.BackupPath(1).filename().string() + ")");
  return kExitOk;
}

struct SubCommand {
  std::string_view name;
  // For example, "export" takes 2, so "offline export A a.cns" has three words.
  size_t arguments;  // after the sub-command word
};

// Offline looks up the typed word in this table and checks the word count against it.
constexpr SubCommand kOfflineSubCommands[] = {{"list", 0}, {"show", 1}, {"export", 2}, {"import", 2}, {"delete", 1}};

int Offline(CCliContext& ctx, CliArgs args) {
  std::vector<std::string> words;
  bool force = false;
  // --force is taken out wherever it appears, and the remaining words keep their order.
  for (const std::string& word : args) {
    if (word == "--force")
      force = true;
    else
      words.push_back(word);
  }
  // With no words, sub is empty, matches no table entry and leads to the usage message.
  const std::string& sub = words.empty() ? std::string() : words.front();
  const SubCommand* known = nullptr;
  for (const SubCommand& c : kOfflineSubCommands)
    if (c.name == sub) known = &c;
  // A wrong count or a misplaced --force is refused before any file is opened. For example, "show
  // A B" has 3 words where 2 are needed, and "list --force" is refused because only import and
  // delete accept --force.
  if (known == nullptr || words.size() != known->arguments + 1 || (force && sub != "import" && sub != "delete")) {
    CliFail("usage: z520ctl offline list|show NAME|export NAME FILE.cns|import NAME FILE.cns [--force]|delete NAME [--force]");
    return kExitUsage;
  }
  COfflineCollection collection(Folder(ctx), ctx.Settings().numberBackupLevels);
  // Import and delete return here and load inside OpenForChange under the lock. The unlocked load
  // below is only for the read-only sub-commands.
  if (sub == "import") return Import(ctx, collection, words[1], words[2], force);
  if (sub == "delete") return Delete(ctx, collection, words[1], force);
  // Show and export go on after a failed load, using the drives that could be read.
  const bool loaded = LoadCollection(collection);
  if (sub == "list") return List(ctx, collection, loaded);
  CDriveOffline* drive = FindDrive(collection, words[1]);
  if (drive == nullptr) return kExitUsage;
  if (sub == "show") return Show(ctx, *drive);
  // Only export is left at this point, and it has its file in words[2].
  return Export(ctx, *drive, words[2]);
}

// The shortest text that reads back as the same float: 19.2, not 19.200001.
std::string FloatText(float value) {
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  // A conversion error gives "?" instead of a number.
  return error == std::errc() ? std::string(buffer, end) : std::string("?");
}

// The label is for text output and the key for JSON. An empty unit means the value has no unit.
// The text is formatted in advance so ShowMotor treats every field the same way.
struct MotorField {
  const char* label;
  const char* key;
  const char* unit;
  std::string text;
};

// Pole pairs, bus voltage and commutation offset are formatted with std::to_string. The other
// fields go through FloatText.
std::vector<MotorField> RotaryFields(const RotaryMotor& m) {
  return {{"Ke", "ke", "Vrms/kRPM", FloatText(m.ke)},
          {"Kt", "kt", "N·m/Arms", FloatText(m.kt)},
          {"Inertia", "inertia", "kg·cm²", FloatText(m.inertia)},
          {"Inductance", "inductance", "mH", FloatText(m.inductance)},
          {"Resistance", "resistance", "Ω", FloatText(m.resistance)},
          {"Pole Pairs", "polePairs", "", std::to_string(m.poleCount)},
          {"Ics", "ics", "Arms", FloatText(m.ics)},
          {"Ipeak", "ipeak", "Arms", FloatText(m.ipeak)},
          {"Thermal Time", "thermalTime", "min", FloatText(m.thermalTime)},
          {"Max Bus Voltage", "maxBusVoltage", "V", std::to_string(m.maxBusVoltage)},
          {"Comm Offset", "commOffset", "degrees", std::to_string(m.commutationOffset)}};
}

std::vector<MotorField> LinearFields(const LinearMotor& m) {
  return {{"Ke", "ke", "Vrms/m/sec", FloatText(m.ke)},
          {"Coiling Weight", "coilingWeight", "kg", FloatText(m.coilingWeight)},
          {"Inductance", "inductance", "mH", FloatText(m.inductance)},
          {"Encoder Resolution", "encoderResolution", "microns", FloatText(m.encoderResolution)},
          {"Pole Spacing", "poleSpacing", "mm", FloatText(m.poleSpacing)},
          {"Ics", "ics", "Arms", FloatText(m.ics)},
          {"Thermal Time", "thermalTime", "min", FloatText(m.thermalTime)},
          {"Max Bus Voltage", "maxBusVoltage", "V", std::to_string(m.maxBusVoltage)}};
}

int ShowMotor(CCliContext& ctx, std::string_view name, std::string_view kind, bool builtIn,
              const std::vector<MotorField>& fields) {
  auto& out = ctx.Out();
  if (out.Json()) {
    out.Writer().BeginObject().Field("name", name).Field("kind", kind).Field("builtIn", builtIn);
    for (const MotorField& f : fields) out.Writer().Field(f.key, f.text);
    out.Writer().EndObject();
    return kExitOk;
  }
  out.Line(std::string(name) + " (" + std::string(kind) + ", " + (builtIn ? "built-in" : "user-defined") + ")");
  char line[160];
  for (const MotorField& f : fields) {
    // *f.unit tests for an empty unit, so a unitless field such as Pole Pairs gets no trailing
    // space.
    std::snprintf(line, sizeof line, "  %-20s %s%s%s", f.label, f.text.c_str(), *f.unit ? " " : "", f.unit);
    out.Line(line);
  }
  return kExitOk;
}

// Each form takes an exact number of words: "list" alone, or "show" and one name.
int Motors(CCliContext& ctx, CliArgs args) {
  const bool list = args.size() == 1 && args[0] == "list";
  const bool show = args.size() == 2 && args[0] == "show";
  if (!list && !show) {
    CliFail("usage: z520ctl motors list|show NAME");
    return kExitUsage;
  }
  CMotorDatabase database(Folder(ctx), ctx.Settings().numberBackupLevels);
  std::string message;
  const bool loaded = database.Load(message);
  // A failed load is reported, and whatever the database holds is still listed or shown.
  if (!loaded) CliFail(message);
  auto& out = ctx.Out();
  // Show returns ShowMotor's kExitOk even when the load failed. Only list turns a failed load into
  // kExitDriveFailure.
  if (show) {
    // Rotary motors are searched first, so a name found in both lists shows the rotary motor.
    if (const int rotary = database.IndexOfRotary(args[1]); rotary >= 0) {
      const RotaryMotor& m = database.RotaryMotors()[static_cast<size_t>(rotary)];
      return ShowMotor(ctx, m.name, "rotary", m.builtIn, RotaryFields(m));
    }
    if (const int linear = database.IndexOfLinear(args[1]); linear >= 0) {
      const LinearMotor& m = database.LinearMotors()[static_cast<size_t>(linear)];
      return ShowMotor(ctx, m.name, "linear", m.builtIn, LinearFields(m));
    }
    CliFail("there is no motor named '" + args[1] + "' (z520ctl motors list shows them)");
    return kExitUsage;
  }
  if (out.Json()) out.Writer().BeginArray();
  const auto emit = [&](const std::string& name, std::string_view kind, bool builtIn) {
    if (out.Json())
      out.Writer().BeginObject().Field("name", name).Field("kind", kind).Field("builtIn", builtIn).EndObject();
    else
      out.Line(name + std::string(name.size() < 24 ? 24 - name.size() : 1, ' ') + std::string(kind) +
               (builtIn ? ", built-in" : ", user-defined"));
  };
  for (const RotaryMotor& m : database.RotaryMotors()) emit(m.name, "rotary", m.builtIn);
  for (const LinearMotor& m : database.LinearMotors()) emit(m.name, "linear", m.builtIn);
  if (out.Json()) out.Writer().EndArray();
  return loaded ? kExitOk : kExitDriveFailure;
}

}  // namespace

CliGroup OfflineCommands() {
  // The help for offline must agree with the checks in Offline, where --force is accepted only by
  // import and delete.
  static constexpr CliCommand kCommands[] = {
      {"offline", "list|show NAME|export NAME FILE.cns|import NAME FILE.cns|delete NAME",
       "the offline drives of the data folder (OfflineDrives.xml)",
       "list         every offline drive; a damaged file lists what could be read and names\n"
       "             the drives it dropped and why (exit status 1)\n"
       "show NAME    the drive's PDID values and motion tasks\n"
       "export NAME FILE.cns   write the drive as a CNS file\n"
       "import NAME FILE.cns   make a new offline drive NAME from a CNS file\n"
       "delete NAME  remove the drive; the previous file stays as \"Backup 1 of OfflineDrives.xml\"\n"
       "import and delete change OfflineDrives.xml: they wait for no one and refuse while another\n"
       "program (the desktop program with its offline drives open) holds it, naming that program.\n"
       "On a damaged file they change nothing unless --force is given.",
       Offline, 1, kNoDrive},
      {"motors", "list|show NAME", "the motor database: built-in and user motors (MotorsDataBase.xml)", "", Motors, 1,
       kNoDrive},
  };
  return {"offline drives and motors", kCommands};
}
