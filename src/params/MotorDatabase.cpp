/*
 * Keeps the motor list the motor setup chooses from and stores the user's part of it as XML. The
 * constructor fills the rotary list with built-in rows marked builtIn; user motors come after
 * them, and only they are written by ToXml and replaced by FromXml. The field tables pair each XML
 * element name with a member pointer, so WriteMotor and ReadMotor share one description per motor
 * kind. Edits set m_changed; Load sets m_saveHeld when the file could not be read in full, and
 * Save then refuses to overwrite it unless called on purpose.
 */
#include "params/MotorDatabase.h"

#include <tinyxml2.h>

#include <algorithm>
#include <charconv>
#include <variant>

#include "base/AtomicFile.h"
#include "params/BackupFiles.h"
#include "params/MotorTable.h"
#include "params/Parameter.h"

namespace {

// Written as the XML comment after the declaration; reading walks elements only, so it plays no
// part in loading.
constexpr const char* kComment = " User defined motors to be used with Z520 OC tools. ";

// The variant lets one table drive both directions: std::visit picks float or integer text on
// writing and the matching parse type on reading.
template <typename Motor>
struct MotorField {
  const char* element;
  std::variant<float Motor::*, int32_t Motor::*> member;
};

// In the order of the file.
constexpr MotorField<RotaryMotor> kRotaryFields[] = {
    {"Ke", &RotaryMotor::ke},
    {"Kt", &RotaryMotor::kt},
    {"Inertia", &RotaryMotor::inertia},
    {"Inductance", &RotaryMotor::inductance},
    {"Resistance", &RotaryMotor::resistance},
    {"PoleCount", &RotaryMotor::poleCount},
    {"Ics", &RotaryMotor::ics},
    {"Ipeak", &RotaryMotor::ipeak},
    {"ThermalTime", &RotaryMotor::thermalTime},
    {"MaxBusVoltage", &RotaryMotor::maxBusVoltage},
    {"CommOff", &RotaryMotor::commutationOffset},
};

// No built-in linear motors exist, so every linear motor is a user motor.
constexpr MotorField<LinearMotor> kLinearFields[] = {
    {"Ke", &LinearMotor::ke},
    {"CoilingWeight", &LinearMotor::coilingWeight},
    {"Inductance", &LinearMotor::inductance},
    {"EncoderResolution", &LinearMotor::encoderResolution},
    {"PoleSpacing", &LinearMotor::poleSpacing},
    {"Ics", &LinearMotor::ics},
    {"ThermalTime", &LinearMotor::thermalTime},
    {"MaxBusVoltage", &LinearMotor::maxBusVoltage},
};

// "%f" whatever the process locale.
std::string FloatText(float value) {
  // Fixed format with six decimals needs at most about 47 characters even for the largest float,
  // so 64 is enough.
  char buffer[64];
  // to_chars ignores the locale, so the decimal point is always '.'; 0.95f comes out as
  // "0.950000".
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  return std::string(buffer, result.ptr);
}

template <typename T>
bool ParseWhole(std::string_view text, T& value) {
  T parsed{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // The whole text must be consumed: "12abc", an empty text, a leading space or a leading '+' fail
  // and leave the value untouched.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return false;
  value = parsed;
  return true;
}

template <typename Motor, size_t N>
void WriteMotor(tinyxml2::XMLPrinter& printer, const char* element, const Motor& motor,
                const MotorField<Motor> (&fields)[N]) {
  // Each field becomes an empty child element holding its text in a value attribute, in the order
  // of the field table.
  printer.OpenElement(element);
  printer.PushAttribute("name", motor.name.c_str());
  for (const auto& field : fields) {
    printer.OpenElement(field.element);
    const std::string text = std::visit(
        [&](auto member) {
          const auto value = motor.*member;
          // value is declared const auto, so a float member gives const float here and takes the
          // fixed six-decimal form; integers use to_string.
          if constexpr (std::is_same_v<decltype(value), const float>) return FloatText(value);
          else return std::to_string(value);
        },
        field.member);
    printer.PushAttribute("value", text.c_str());
    // Closed with no content, the printer writes the element as " />" through CMotorsPrinter.
    printer.CloseElement(false);
  }
  printer.CloseElement(false);
}

// Starts from the default record; a value that is no number of its field keeps the default.
template <typename Motor, size_t N>
Motor ReadMotor(const tinyxml2::XMLElement& element, const MotorField<Motor> (&fields)[N]) {
  // Starts from the struct's defaults, so an element missing from the file leaves its field at the
  // default value.
  Motor motor;
  motor.name = element.Attribute("name");
  // Element names match case-sensitively; unknown elements and ones without a value attribute are
  // skipped, and a repeated element overwrites the earlier one when it parses.
  for (const auto* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
    const char* value = child->Attribute("value");
    if (!value) continue;
    for (const auto& field : fields) {
      if (std::string_view(child->Name()) != field.element) continue;
      std::visit([&](auto member) { ParseWhole(value, motor.*member); }, field.member);
    }
  }
  return motor;
}

// Rotary motors and linear motors have the same closing layout as the offline drive file.
class CMotorsPrinter : public tinyxml2::XMLPrinter {
 public:
  void CloseElement(bool compactMode) override {
    // _elementJustOpened is set while an element has no content yet, meaning the base class will
    // close it as "/>"; the extra space makes that " />".
    if (_elementJustOpened) Putc(' ');
    XMLPrinter::CloseElement(compactMode);
  }
};

template <typename Motor>
int IndexByName(const std::vector<Motor>& motors, std::string_view name) {
  for (size_t i = 0; i < motors.size(); ++i) {
    // Returns the first match, so a duplicate name further on is never found.
    if (CParameter::SameName(motors[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

// A damaged file cut after its last complete motor and closed again, so the motors before
// the damage can still be read.
std::string CompleteMotorsOf(std::string_view text) {
  // End of the later of the two last closing tags. For "…</RotaryMotor><LinearMotor name="x"><Ke"
  // the cut falls right after </RotaryMotor>. Damage before that point still makes the cut text
  // fail to parse.
  size_t end = std::string_view::npos;
  for (std::string_view closing : {std::string_view("</RotaryMotor>"), std::string_view("</LinearMotor>")}) {
    const size_t at = text.rfind(closing);
    if (at != std::string_view::npos && (end == std::string_view::npos || at + closing.size() > end)) end = at + closing.size();
  }
  // No complete motor: the empty result fails to parse in FromXml.
  if (end == std::string_view::npos) return {};
  return std::string(text.substr(0, end)) + "\n</Motors>\n";
}

}  // namespace

CMotorDatabase::CMotorDatabase(std::filesystem::path folder, int backupDepth)
    : m_folder(std::move(folder)), m_backupDepth(std::clamp(backupDepth, 1, 9)) {
  // Built-in rows come first in m_rotary, so the user motors always follow them; commutationOffset
  // keeps its default for these rows.
  for (const MotorRow& row : MotorRows()) {
    RotaryMotor motor;
    motor.builtIn = true;
    motor.name = row.name;
    motor.ke = row.ke;
    motor.kt = row.kt;
    motor.inertia = row.inertia;
    motor.inductance = row.inductance;
    motor.resistance = row.resistance;
    motor.poleCount = row.polePairs;
    motor.ics = row.ics;
    motor.ipeak = row.ipeak;
    motor.thermalTime = row.thermalTime;
    motor.maxBusVoltage = row.maxBusVoltage;
    m_rotary.push_back(motor);
  }
}

std::filesystem::path CMotorDatabase::BackupPath(int k) const { return BackupFilePath(m_folder, kFileName, k); }

int CMotorDatabase::IndexOfRotary(std::string_view name) const { return IndexByName(m_rotary, name); }
int CMotorDatabase::IndexOfLinear(std::string_view name) const { return IndexByName(m_linear, name); }

std::vector<std::string> CMotorDatabase::Names() const {
  std::vector<std::string> names;
  for (const auto& motor : m_rotary) names.push_back(motor.name);
  for (const auto& motor : m_linear) names.push_back(motor.name);
  return names;
}

bool CMotorDatabase::IsNameFree(std::string_view name, std::string_view except) const {
  // "Default" is the name a new record carries, so it is never accepted. Both checks ignore case.
  if (name.empty() || CParameter::SameName(name, "Default")) return false;
  // Lets a replaced motor keep its own name, in any case spelling.
  if (!except.empty() && CParameter::SameName(name, except)) return true;
  return IndexOfRotary(name) < 0 && IndexOfLinear(name) < 0;
}

bool CMotorDatabase::AddRotary(const RotaryMotor& motor) {
  if (!IsNameFree(motor.name)) return false;
  m_rotary.push_back(motor);
  // Forced false so every added motor is a user motor and gets written to the file.
  m_rotary.back().builtIn = false;
  m_changed = true;
  return true;
}

bool CMotorDatabase::AddLinear(const LinearMotor& motor) {
  if (!IsNameFree(motor.name)) return false;
  m_linear.push_back(motor);
  m_linear.back().builtIn = false;
  m_changed = true;
  return true;
}

bool CMotorDatabase::ReplaceRotary(size_t index, const RotaryMotor& motor) {
  // The name is checked against every motor except the one being replaced, whose old name is
  // passed as the exception.
  if (index >= m_rotary.size() || m_rotary[index].builtIn || !IsNameFree(motor.name, m_rotary[index].name)) return false;
  m_rotary[index] = motor;
  m_rotary[index].builtIn = false;
  m_changed = true;
  return true;
}

bool CMotorDatabase::ReplaceLinear(size_t index, const LinearMotor& motor) {
  if (index >= m_linear.size() || !IsNameFree(motor.name, m_linear[index].name)) return false;
  m_linear[index] = motor;
  m_linear[index].builtIn = false;
  m_changed = true;
  return true;
}

bool CMotorDatabase::DeleteRotary(size_t index) {
  // Built-in rotary motors come from the table and cannot be removed.
  if (index >= m_rotary.size() || m_rotary[index].builtIn) return false;
  m_rotary.erase(m_rotary.begin() + static_cast<std::ptrdiff_t>(index));
  m_changed = true;
  return true;
}

bool CMotorDatabase::DeleteLinear(size_t index) {
  if (index >= m_linear.size()) return false;
  m_linear.erase(m_linear.begin() + static_cast<std::ptrdiff_t>(index));
  m_changed = true;
  return true;
}

std::string CMotorDatabase::ToXml() const {
  CMotorsPrinter printer;
  // The trailing space in the declaration, together with the printer's closing rule, gives the
  // declaration its " ?>" ending.
  printer.PushDeclaration("xml version=\"1.0\" ");
  printer.PushComment(kComment);
  printer.OpenElement("Motors");
  for (const auto& motor : m_rotary) {
    // Built-in motors are skipped; they come back from the table on every start.
    if (!motor.builtIn) WriteMotor(printer, "RotaryMotor", motor, kRotaryFields);
  }
  for (const auto& motor : m_linear) {
    if (!motor.builtIn) WriteMotor(printer, "LinearMotor", motor, kLinearFields);
  }
  printer.CloseElement(false);
  // CStrSize counts the terminating null, hence the minus one.
  std::string text(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1));
  // The saved file always ends with a newline.
  if (text.empty() || text.back() != '\n') text += '\n';
  return text;
}

void CMotorDatabase::DropUserMotors() {
  // Every linear motor is a user motor, so all of them go, while rotary motors keep only the
  // built-in ones.
  std::erase_if(m_rotary, [](const RotaryMotor& motor) { return !motor.builtIn; });
  m_linear.clear();
}

bool CMotorDatabase::FromXml(std::string_view text, std::string& message) {
  tinyxml2::XMLDocument document;
  // On a parse error or a wrong root the current motors are left untouched; only once both checks
  // pass are the user motors replaced.
  if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
    message = std::string("it is not well-formed XML (") + document.ErrorStr() + ")";
    return false;
  }
  const tinyxml2::XMLElement* root = document.RootElement();
  if (!root || std::string_view(root->Name()) != "Motors") {
    message = "its root element is not Motors";
    return false;
  }
  DropUserMotors();
  for (const auto* element = root->FirstChildElement(); element; element = element->NextSiblingElement()) {
    // Elements without a name are skipped, as are elements of any other kind.
    if (!element->Attribute("name")) continue;
    const std::string_view kind = element->Name();
    if (kind == "RotaryMotor") m_rotary.push_back(ReadMotor(*element, kRotaryFields));
    if (kind == "LinearMotor") m_linear.push_back(ReadMotor(*element, kLinearFields));
  }
  return true;
}

bool CMotorDatabase::Load(std::string& message) {
  std::string text;
  const std::error_code error = ReadWholeFile(CurrentPath(), text);
  // Both flags start clear on every load; a failed read sets the hold again below.
  m_changed = false;
  m_saveHeld = false;
  // A missing file is not an error: the user has no motors yet.
  if (error == std::errc::no_such_file_or_directory) {
    DropUserMotors();
    return true;
  }
  std::string reason = error ? error.message() : std::string();
  if (!error && FromXml(text, reason)) return true;
  // From here the file could not be read in full, so the automatic save must not replace it.
  m_saveHeld = true;
  std::string ignored;
  const size_t builtIn = MotorRows().size();
  // The cut text loads only complete motors. The count is of user motors: with N built-in rows and
  // N+3 motors after recovery, 3 are reported. When recovery finds no user motor, it falls through
  // to the plain failure message.
  if (!error && FromXml(CompleteMotorsOf(text), ignored) && m_rotary.size() + m_linear.size() > builtIn) {
    message = "The user motors file " + CurrentPath().string() + " is damaged (" + reason + "). The " +
              std::to_string(m_rotary.size() + m_linear.size() - builtIn) +
              " complete motor(s) before the damage were loaded; anything after them was dropped. The file is "
              "kept as it is and will not be overwritten unless you save the motor database yourself.";
    return false;
  }
  // Partly read results are discarded so only the built-in motors remain.
  DropUserMotors();
  message = "The user motors could not be read from " + CurrentPath().string() + ": " + reason +
            ". The file is kept as it is and will not be overwritten unless you save the motor database "
            "yourself; repair it or restore one of its backups.";
  return false;
}

bool CMotorDatabase::Save(bool force, bool onPurpose, std::string& message) {
  // A held save means the file on disk was not read in full; writing now would lose what could not
  // be read.
  if (m_saveHeld && !onPurpose) {
    message = "The motor database was not saved: " + CurrentPath().string() +
              " could not be read, and saving now would replace it. Save on purpose to overwrite it.";
    return false;
  }
  // Without force, nothing is written when no edit was made since the last load or save.
  if (!force && !m_changed) return true;
  const std::string text = ToXml();
  // Backups are rotated before the file is replaced.
  RotateBackupFiles(m_folder, kFileName, m_backupDepth);
  if (const std::error_code error = ReplaceFileAtomically(CurrentPath(), text)) {
    // On failure both flags stay as they were, so a later save tries again.
    message = "The motor database could not be saved to " + CurrentPath().string() + ": " + error.message() + ".";
    return false;
  }
  m_changed = false;
  m_saveHeld = false;
  return true;
}
