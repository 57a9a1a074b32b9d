/*
 * Reads and writes the offline drives file: a Drives root whose Drive elements hold PDID elements,
 * with value ranges and attributes, and MotionTask elements. The collection owns its drives by
 * unique_ptr and keeps a parallel id vector, so index i of m_drives and m_ids always belongs to
 * the same drive. Load parses the whole file through FromXml; when that fails it cuts the text
 * into Drive segments and loads each one on its own through a temporary collection, recording
 * dropped drives and holding the automatic save. Save writes with ToXml after rotating backups.
 */
#include "params/OfflineCollection.h"

#include <tinyxml2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "base/AtomicFile.h"
#include "params/BackupFiles.h"
#include "params/Attributes.h"

namespace {

// Written as the XML comment after the declaration; reading walks elements only.
constexpr const char* kComment = " Offline drive settings to be used with Z520 OC tools. ";

// Codes 1..8 in order.
constexpr std::array<std::string_view, 8> kXmlTypeNames = {"UByte", "SByte", "UInt16", "Int16",
                                                           "UInt32", "Int32", "Float", "String"};

// Codes outside 1..8 give an empty name.
std::string_view XmlTypeName(uint32_t type) {
  return type >= 1 && type <= kXmlTypeNames.size() ? kXmlTypeNames[type - 1] : std::string_view();
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  // The casts to unsigned char keep tolower defined for bytes above 127.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool StartsIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// Ignores case, so "int32" gives 6; an unknown name gives 0, which ReadPdid rejects.
uint32_t XmlTypeCode(std::string_view text) {
  for (size_t i = 0; i < kXmlTypeNames.size(); ++i) {
    if (SameIgnoringCase(text, kXmlTypeNames[i])) return static_cast<uint32_t>(i + 1);
  }
  return 0;
}

// Letters, digits and "().-"; names of the built-in table that hold other characters
// (EN_P_I, O_TAB, "\") pass as well, or their values would be lost on reading back.
bool IsValidPdidName(std::string_view name) {
  if (name.empty()) return false;
  const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '(' || c == ')' || c == '.' || c == '-';
  });
  // NumberFromName is taken to be 0 or more only for a name of the built-in table.
  return plain || CParameter::NumberFromName(name) >= 0;
}

bool ParseUnsigned(std::string_view text, uint32_t& value) {
  // The digit check rejects signs and spaces before from_chars runs; from_chars then rejects
  // overflow such as "4294967296".
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

bool ParseSigned(std::string_view text, int64_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Unlike ParseUnsigned this accepts a leading '-', so the caller can reject negative values
  // itself.
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// Items of "ReadOnly,UserLevel3,..."; a level item needs one digit from 1 to 7.
uint32_t ParseAttributeText(std::string_view text) {
  // Unknown items add nothing. For "ReadOnly,UserLevel3" the first item sets its flag field to 1
  // and the second sets the level field to 3.
  uint32_t attribute = 0;
  while (true) {
    const size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    for (const AttributeField& field : AttributeFields()) {
      // Level items are "UserLevel#", "#" standing for the digit.
      const std::string_view stem = field.isLevel ? field.xmlName.substr(0, field.xmlName.size() - 1) : field.xmlName;
      // A prefix match, so the first field whose stem begins the item wins and later fields are
      // not tried.
      if (!StartsIgnoringCase(item, stem)) continue;
      if (!field.isLevel) {
        attribute = WithAttributeField(field, attribute, 1);
      } else if (item.size() > stem.size()) {
        const char digit = item[stem.size()];
        // A level item with no digit or a digit outside 1..7, such as "UserLevel9", is matched and
        // ignored.
        if (digit >= '1' && digit <= '7') attribute = WithAttributeField(field, attribute, static_cast<uint32_t>(digit - '0'));
      }
      // Stops after the first matching field even if its value was ignored.
      break;
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return attribute;
}

std::string_view AttributeOf(const tinyxml2::XMLElement& element, const char* name) {
  const char* value = element.Attribute(name);
  // A missing attribute reads as an empty text, which every caller then rejects or keeps as an
  // empty name.
  return value ? std::string_view(value) : std::string_view();
}

// A PDID element is used only when every attribute is one of these three.
bool HasOnlyPdidAttributes(const tinyxml2::XMLElement& element) {
  for (const tinyxml2::XMLAttribute* a = element.FirstAttribute(); a; a = a->Next()) {
    const std::string_view name = a->Name();
    if (name != "name" && name != "number" && name != "type") return false;
  }
  return true;
}

void ReadValues(const tinyxml2::XMLElement& values, uint32_t number, uint32_t type, CDriveOffline& drive,
                CPDIDDescription& description) {
  const char* current = values.Attribute("current");
  const char* minimum = values.Attribute("min");
  const char* maximum = values.Attribute("max");
  const char* defaultValue = values.Attribute("default");
  // All four texts are required; without any one the element's values are ignored.
  if (!current || !minimum || !maximum || !defaultValue) return;
  // A parameter the table types as 8 is held as a string: only its current text is stored, and it
  // keeps no minimum or maximum.
  if (CParameter::TypeFromNumber(number) == 8) {
    drive.WriteString(static_cast<int>(number), current);
    description.minimum = description.maximum = CPDIDValue();
    return;
  }
  // The current value goes into the drive; minimum, maximum and default go into the description
  // stored later.
  drive.WritePDID(static_cast<int>(number), CPDIDValue::MakeFromText(type, current));
  description.minimum = CPDIDValue::MakeFromText(type, minimum);
  description.maximum = CPDIDValue::MakeFromText(type, maximum);
  description.defaultValue = CPDIDValue::MakeFromText(type, defaultValue);
}

void ReadAttributes(const tinyxml2::XMLElement& attributes, CPDIDDescription& description) {
  const char* text = attributes.Attribute("attributes");
  if (!text) return;
  int64_t unitType = 0;
  if (const char* unitTypeText = attributes.Attribute("unittype")) {
    // A unittype that is not a number from 0 to UINT32_MAX drops the whole Attributes element,
    // attributes included.
    if (!ParseSigned(unitTypeText, unitType) || unitType < 0 || unitType > UINT32_MAX) return;
  }
  description.attribute = ParseAttributeText(text);
  description.unitType = static_cast<uint32_t>(unitType);
  if (const char* units = attributes.Attribute("units")) description.unitName = units;
}

void ReadPdid(const tinyxml2::XMLElement& element, CDriveOffline& drive) {
  if (!HasOnlyPdidAttributes(element)) return;
  const std::string_view name = AttributeOf(element, "name");
  uint32_t number = 0;
  const uint32_t type = XmlTypeCode(AttributeOf(element, "type"));
  // The number must be a positive decimal and the type a known name; any failure skips the
  // element.
  if (!IsValidPdidName(name) || !ParseUnsigned(AttributeOf(element, "number"), number) || number == 0 || type == 0) return;
  if (number > CDriveOffline::kLastNumber) return;
  // Under another type than the table's the element describes some other parameter; its value
  // would be stored with the wrong width and written back differently.
  const uint32_t tableType = CParameter::TypeFromNumber(number);
  // A table type of 0 means the table does not know the number, so the file's type is accepted as
  // given.
  if (tableType != 0 && tableType != type) return;
  CPDIDDescription description;
  description.name = std::string(name);
  description.type = type;
  // Values before Attributes; the description is stored only after both have filled it.
  if (const auto* values = element.FirstChildElement("Values")) ReadValues(*values, number, type, drive, description);
  if (const auto* attributes = element.FirstChildElement("Attributes")) ReadAttributes(*attributes, description);
  drive.StoreDescription(number, description);
}

void ReadMotionTask(const tinyxml2::XMLElement& element, CDriveOffline& drive) {
  uint32_t number = 0;
  // The id must fit a 16-bit task number.
  if (!ParseUnsigned(AttributeOf(element, "id"), number) || number > UINT16_MAX) return;
  CMotionTask::Texts texts;
  // A missing Move or Control element or attribute leaves its text absent, so the field keeps its
  // value from the empty task.
  const auto take = [](const tinyxml2::XMLElement* child, const char* name, std::optional<std::string>& text) {
    if (const char* value = child ? child->Attribute(name) : nullptr) text = value;
  };
  const tinyxml2::XMLElement* move = element.FirstChildElement("Move");
  const tinyxml2::XMLElement* control = element.FirstChildElement("Control");
  take(move, "target", texts.position);
  take(move, "velocity", texts.velocity);
  take(move, "accel", texts.acceleration);
  take(move, "decel", texts.deceleration);
  take(control, "word", texts.controlWord);
  take(control, "nexttask", texts.nextTask);
  take(control, "delay", texts.dwell);
  // Starting from the empty task gives each absent field the empty task's value; velocitycounts
  // and tabnumber are not read.
  CMotionTask task = CMotionTask::Empty(static_cast<uint16_t>(number));
  // A task with a field that is no number of its range is skipped rather than half read.
  if (!task.SetFromTexts(texts)) return;
  drive.SetMotionTask(task, nullptr, nullptr);
}

// The layout the offline drive file has always had: empty elements close with " />" and
// the declaration ends with " ?>".
class CDrivesPrinter : public tinyxml2::XMLPrinter {
 public:
  void CloseElement(bool compactMode) override {
    // Same closing rule as the motors file: an element with no content closes as " />".
    if (_elementJustOpened) Putc(' ');
    XMLPrinter::CloseElement(compactMode);
  }
};

void WritePdid(CDrivesPrinter& printer, CDriveOffline& drive, uint32_t number) {
  const CPDIDDescription description = drive.StoredDescription(number);
  // Only these two numbers are written as strings; their min, max and default are written empty.
  const bool isString = number == CDriveOffline::kMotorNamePdid || number == CDriveOffline::kSmartMotorNamePdid;
  std::string current;
  if (isString) {
    drive.ReadString(static_cast<int>(number), current);
  } else {
    CPDIDValue value;
    drive.ReadPDID(static_cast<int>(number), value);
    // The shortest text that reads back as the same float: six decimals would lose small gains.
    current = value.ShortestText();
  }
  printer.OpenElement("PDID");
  printer.PushAttribute("name", description.name.c_str());
  printer.PushAttribute("number", std::to_string(number).c_str());
  printer.PushAttribute("type", std::string(XmlTypeName(description.type)).c_str());
  printer.OpenElement("Values");
  printer.PushAttribute("current", current.c_str());
  printer.PushAttribute("min", isString ? "" : description.MinimumText().c_str());
  printer.PushAttribute("max", isString ? "" : description.MaximumText().c_str());
  printer.PushAttribute("default", isString ? "" : description.DefaultText().c_str());
  printer.CloseElement(false);
  printer.OpenElement("Attributes");
  printer.PushAttribute("attributes", AttributeText(description.attribute).c_str());
  // Units and unit type are written only when set, matching reading, where absent means empty and
  // 0.
  if (!description.unitName.empty()) printer.PushAttribute("units", description.unitName.c_str());
  if (description.unitType != 0) printer.PushAttribute("unittype", std::to_string(description.unitType).c_str());
  printer.CloseElement(false);
  printer.CloseElement(false);
}

void WriteMotionTask(CDrivesPrinter& printer, CDriveOffline& drive, uint16_t number) {
  CMotionTask task;
  drive.GetMotionTask(number, task);
  const CMotionTask::Texts texts = task.ToTexts();
  printer.OpenElement("MotionTask");
  // An absent text is written as "0" so every attribute is present.
  printer.PushAttribute("id", texts.number.value_or("0").c_str());
  printer.OpenElement("Move");
  printer.PushAttribute("target", texts.position.value_or("0").c_str());
  printer.PushAttribute("velocity", texts.velocity.value_or("0").c_str());
  // Velocity counts and tab number are always written as 0 and are ignored when read.
  printer.PushAttribute("velocitycounts", "0");
  printer.PushAttribute("accel", texts.acceleration.value_or("0").c_str());
  printer.PushAttribute("decel", texts.deceleration.value_or("0").c_str());
  printer.CloseElement(false);
  printer.OpenElement("Control");
  printer.PushAttribute("word", texts.controlWord.value_or("0").c_str());
  printer.PushAttribute("tabnumber", "0");
  printer.PushAttribute("nexttask", texts.nextTask.value_or("0").c_str());
  printer.PushAttribute("delay", texts.dwell.value_or("0").c_str());
  printer.CloseElement(false);
  printer.CloseElement(false);
}

// Where each Drive element of a damaged file starts, so each can be read on its own: damage
// in one drive then costs that drive only.
std::vector<std::string_view> DriveSegments(std::string_view text) {
  std::vector<size_t> starts;
  // The character after "<Drive" must end the tag name, so "<Drives" and other longer names are
  // not taken as drive starts.
  for (size_t at = text.find("<Drive"); at != std::string_view::npos; at = text.find("<Drive", at + 1)) {
    const char next = at + 6 < text.size() ? text[at + 6] : '\0';
    if (next == ' ' || next == '\t' || next == '\r' || next == '\n' || next == '>' || next == '/') starts.push_back(at);
  }
  std::vector<std::string_view> segments;
  for (size_t i = 0; i < starts.size(); ++i) {
    // Each segment runs to the next start or to the end of the text, so the last one also holds
    // the closing "</Drives>".
    const size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
    segments.push_back(text.substr(starts[i], end - starts[i]));
  }
  return segments;
}

// The name attribute of a segment's start tag as written, for telling the user what was lost.
std::string SegmentName(std::string_view segment) {
  // Only the start tag, up to the first '>', is searched; the name is not unescaped, and with no
  // closing quote the rest of the tag is taken.
  const std::string_view tag = segment.substr(0, segment.find('>'));
  const size_t at = tag.find("name=\"");
  if (at == std::string_view::npos) return "(no name)";
  const size_t begin = at + 6;
  const size_t end = tag.find('"', begin);
  return std::string(tag.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
}

// The segment up to the end of its drive, or nothing when the drive is cut off.
std::string_view CompleteDrive(std::string_view segment) {
  // "</Drives>" does not contain "</Drive>", so the root's closing tag in the last segment is
  // never mistaken for a drive's end.
  const size_t close = segment.rfind("</Drive>");
  if (close != std::string_view::npos) return segment.substr(0, close + 8);
  const size_t tagEnd = segment.find('>');
  // A self-closing start tag such as <Drive name="x"/> is a complete drive with nothing in it.
  if (tagEnd != std::string_view::npos && tagEnd > 0 && segment[tagEnd - 1] == '/') return segment.substr(0, tagEnd + 1);
  return {};
}

std::string DroppedList(const std::vector<COfflineCollection::DroppedDrive>& dropped) {
  std::string list;
  // Gives, for example, "A" (cut off before its end); "B" (not one drive).
  for (const auto& d : dropped) list += (list.empty() ? "" : "; ") + ("\"" + d.name + "\" (" + d.reason + ")");
  return list;
}

}  // namespace

COfflineCollection::COfflineCollection(std::filesystem::path folder, int backupDepth)
    : m_folder(std::move(folder)), m_backupDepth(std::clamp(backupDepth, kMinBackups, kMaxBackups)) {}

std::filesystem::path COfflineCollection::CurrentPath() const { return m_folder / kFileName; }

std::filesystem::path COfflineCollection::BackupPath(int k) const { return BackupFilePath(m_folder, kFileName, k); }

uint32_t COfflineCollection::Add(std::unique_ptr<CDriveOffline> drive) {
  // Ids only grow within one collection, so an id removed or dropped by a reload is never handed
  // out again.
  const uint32_t id = m_nextId++;
  // The drive may have been built for another collection, as in RecoverDrives, so the owner is set
  // here.
  drive->SetOwner(this);
  m_drives.push_back(std::move(drive));
  m_ids.push_back(id);
  m_changed = true;
  return id;
}

bool COfflineCollection::Remove(uint32_t id) {
  const int index = IndexOf(id);
  if (index < 0) return false;
  // Both vectors are erased at the same index to stay in step.
  m_drives.erase(m_drives.begin() + index);
  m_ids.erase(m_ids.begin() + index);
  m_changed = true;
  return true;
}

int COfflineCollection::IndexOf(uint32_t id) const {
  const auto found = std::find(m_ids.begin(), m_ids.end(), id);
  return found == m_ids.end() ? -1 : static_cast<int>(found - m_ids.begin());
}

// The wider signed result lets -1 stand apart from every 32-bit id.
int64_t COfflineCollection::IdOf(const CDriveOffline* drive) const {
  for (size_t i = 0; i < m_drives.size(); ++i) {
    if (m_drives[i].get() == drive) return m_ids[i];
  }
  return -1;
}

std::vector<size_t> COfflineCollection::IndicesNamed(std::string_view name) const {
  std::vector<size_t> indices;
  for (size_t i = 0; i < m_drives.size(); ++i)
    if (m_drives[i]->Name() == name) indices.push_back(i);
  return indices;
}

bool COfflineCollection::IsChanged() const {
  return m_changed || std::any_of(m_drives.begin(), m_drives.end(), [](const auto& d) { return d->IsChanged(); });
}

void COfflineCollection::ClearChanged() {
  m_changed = false;
  for (const auto& drive : m_drives) drive->ClearChanged();
}

std::string COfflineCollection::ToXml() const {
  CDrivesPrinter printer;
  printer.PushDeclaration("xml version=\"1.0\" ");
  printer.PushComment(kComment);
  printer.OpenElement("Drives");
  for (const auto& drive : m_drives) {
    // A page's read on a worker may be using the drive meanwhile.
    CDriveLock lock(*drive);
    printer.OpenElement("Drive");
    printer.PushAttribute("name", drive->Name().c_str());
    // Reading back through the interface must not count as a change.
    const bool wasChanged = drive->IsChanged();
    for (uint32_t number : drive->HeldNumbers()) WritePdid(printer, *drive, number);
    for (uint16_t number : drive->StoredTaskNumbers()) WriteMotionTask(printer, *drive, number);
    if (!wasChanged) drive->ClearChanged();
    printer.CloseElement(false);
  }
  printer.CloseElement(false);
  // CStrSize counts the terminating null, hence the minus one.
  std::string text(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1));
  if (text.empty() || text.back() != '\n') text += '\n';
  return text;
}

bool COfflineCollection::FromXml(std::string_view text, std::string& message) {
  tinyxml2::XMLDocument document;
  // A parse error or a wrong root leaves the current drives untouched.
  if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
    message = std::string("it is not well-formed XML (") + document.ErrorStr() + ")";
    return false;
  }
  const tinyxml2::XMLElement* root = document.RootElement();
  if (!root || std::string_view(root->Name()) != "Drives") {
    message = "its root element is not Drives";
    return false;
  }
  // The new drives are built apart and replace the current ones only once the whole document has
  // been walked.
  std::vector<std::unique_ptr<CDriveOffline>> drives;
  // Only Drive children of the root are read; PDID and MotionTask are the only children of a drive
  // that count.
  for (const auto* element = root->FirstChildElement("Drive"); element; element = element->NextSiblingElement("Drive")) {
    auto drive = std::make_unique<CDriveOffline>(this);
    drive->SetName(AttributeOf(*element, "name"));
    for (const auto* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
      const std::string_view name = child->Name();
      if (name == "PDID") ReadPdid(*child, *drive);
      if (name == "MotionTask") ReadMotionTask(*child, *drive);
    }
    drives.push_back(std::move(drive));
  }
  m_drives.clear();
  m_ids.clear();
  // Add gives the loaded drives fresh ids, continuing from the ids handed out before.
  for (auto& drive : drives) Add(std::move(drive));
  return true;
}

bool COfflineCollection::Load(std::string& message) {
  std::string text;
  const std::error_code error = ReadWholeFile(CurrentPath(), text);
  // Every load marks the collection changed, so the next Save writes the file.
  m_changed = true;
  m_dropped.clear();
  // A missing file means no offline drives yet, which is not an error.
  if (error == std::errc::no_such_file_or_directory) {
    m_drives.clear();
    m_ids.clear();
    m_saveHeld = false;
    return true;
  }
  std::string reason = error ? error.message() : std::string();
  if (!error && FromXml(text, reason)) {
    m_saveHeld = false;
    return true;
  }
  // From here the file could not be read in full; the hold keeps an automatic save from replacing
  // it.
  m_saveHeld = true;
  m_drives.clear();
  m_ids.clear();
  // On a read error there is no text to recover from, so the message below is the plain one.
  if (!error) RecoverDrives(text);
  const std::string kept =
      " The file is kept as it is and will not be overwritten unless you save the offline drives yourself; "
      "repair it or restore one of its backups (" + BackupPath(1).filename().string() + " is the newest).";
  // When segments loaded but none were dropped, the damage lies outside every drive, and the
  // message says none could be named.
  if (!m_dropped.empty() || Count() > 0) {
    message = "The offline drives file " + CurrentPath().string() + " is damaged (" + reason + "). " +
              std::to_string(Count()) + " drive(s) were loaded; " + std::to_string(m_dropped.size()) +
              " were dropped: " + (m_dropped.empty() ? std::string("none could be named") : DroppedList(m_dropped)) + "." +
              kept;
    return false;
  }
  message = "The offline drives could not be read from " + CurrentPath().string() + ": " + reason + "." + kept;
  return false;
}

void COfflineCollection::RecoverDrives(std::string_view text) {
  // Each segment is tried on its own, so damage in one drive costs that drive only.
  for (const std::string_view segment : DriveSegments(text)) {
    const std::string name = SegmentName(segment);
    const std::string_view drive = CompleteDrive(segment);
    if (drive.empty()) {
      m_dropped.push_back({name, "cut off before its end"});
      continue;
    }
    // Wrapping on the same line keeps the piece's line count equal to the segment's.
    const std::string wrapped = "<Drives>" + std::string(drive) + "</Drives>";
    tinyxml2::XMLDocument document;
    if (document.Parse(wrapped.data(), wrapped.size()) != tinyxml2::XML_SUCCESS) {
      // The line in the file, not in the piece read here.
      const auto before = text.substr(0, static_cast<size_t>(segment.data() - text.data()));
      const int line = static_cast<int>(std::count(before.begin(), before.end(), '\n')) + document.ErrorLineNum();
      m_dropped.push_back({name, "not well-formed XML at line " + std::to_string(line) + " (" + document.ErrorName() + ")"});
      continue;
    }
    // A throwaway collection that only parses; it never loads or saves its files.
    COfflineCollection single(m_folder, m_backupDepth);
    std::string reason;
    // Only a piece that yields exactly one drive is taken.
    if (!single.FromXml(wrapped, reason) || single.Count() != 1) {
      m_dropped.push_back({name, reason.empty() ? std::string("not one drive") : reason});
      continue;
    }
    // Add makes this collection the drive's owner and gives it a new id here.
    Add(std::move(single.m_drives.front()));
  }
}

bool COfflineCollection::Save(bool onPurpose, std::string& message) {
  // A held save means the file on disk was not read in full; only a save on purpose may replace
  // it.
  if (m_saveHeld && !onPurpose) {
    message = "The offline drives were not saved: " + CurrentPath().string() +
              " could not be read, and saving now would replace it. Save on purpose to overwrite it.";
    return false;
  }
  // Nothing is written when neither the collection nor any drive has changed.
  if (!IsChanged()) return true;
  const std::string text = ToXml();
  // Backups are rotated before the file is replaced.
  RotateBackupFiles(m_folder, kFileName, m_backupDepth);
  if (const std::error_code error = ReplaceFileAtomically(CurrentPath(), text)) {
    // On failure the change marks and hold stay, so a later save tries again.
    message = "The offline drives could not be saved to " + CurrentPath().string() + ": " + error.message() + ".";
    return false;
  }
  ClearChanged();
  m_saveHeld = false;
  return true;
}
