/*
 * Reads and writes a drive configuration as CNS text. Read splits the content into lines, and
 * ReadLine tries each one as a header line, then a value line, then a task line. Values go into
 * fixed per-PDID arrays together with the line they came from. Tasks are appended to a list in
 * which a later task of a number replaces an earlier one. Lines that cannot be used become both a
 * message and a Problem. WriteText emits the same grammar, and Read adds to the current state, so
 * Clear is what resets it.
 */
#include "params/CNSFile.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <optional>

#include "base/AtomicFile.h"
#include "params/Parameter.h"

namespace {

// The first line WriteText puts out; read back as a single word, it sets HeaderSeen.
constexpr std::string_view kHeader = "Z520OptionCard";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";
// The column header as SplitWords sees it: the written "Control Word" and "Next Task" columns each
// split in two, so these ten words match the seven columns plus "Delay" that WriteText puts out;
// task lines are only accepted after this line.
constexpr std::array<std::string_view, 10> kTaskHeaderWords = {"Task",    "Distance", "Velocity", "Accel", "Decel",
                                                               "Control", "Word",     "Next",     "Task",  "Delay"};
constexpr std::array<std::string_view, 7> kTaskColumns = {"Task",  "Distance",     "Velocity", "Accel",
                                                          "Decel", "Control Word", "Next Task"};
// Every task column but the last is padded to this many characters.
constexpr int kTaskColumnWidth = 17;

bool SameWord(std::string_view a, std::string_view b) { return CParameter::SameName(a, b); }

// On npos, the min with size turns the search result into the end of the line. The word cap cannot
// cut a line that ReadLine passes on, since at most 4095 characters hold at most 2048
// whitespace-separated words.
std::vector<std::string_view> SplitWords(std::string_view line) {
  std::vector<std::string_view> words;
  size_t pos = line.find_first_not_of(kWhiteSpace);
  while (pos != std::string_view::npos && words.size() < CCNSFile::kMaxWords) {
    const size_t end = std::min(line.find_first_of(kWhiteSpace, pos), line.size());
    words.push_back(line.substr(pos, end - pos));
    pos = line.find_first_not_of(kWhiteSpace, end);
  }
  return words;
}

// An optional "-" and one or more digits, nothing else.
bool IsIntegerText(std::string_view word) {
  // A lone "-" is left empty and so is rejected.
  if (!word.empty() && word.front() == '-') word.remove_prefix(1);
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The value of an integer text; nothing when it does not fit 64 bits.
std::optional<int64_t> IntegerOf(std::string_view word) {
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  // The end check keeps a partial parse from passing; "99999999999999999999" passes IsIntegerText
  // but fails here as out of range.
  if (ec != std::errc{} || end != word.data() + word.size()) return std::nullopt;
  return value;
}

// A field of a task line: its value must fit the field, read as signed or unsigned.
template <typename T>
bool FitField(int64_t value, T& field) {
  using Signed = std::make_signed_t<T>;
  // Accepts from the signed minimum to the unsigned maximum of the field's width, so a uint16_t
  // field takes -32768..65535 and -1 is stored as 65535; for a signed field both bounds are its
  // own.
  if (value < std::numeric_limits<Signed>::min() || value > static_cast<int64_t>(std::numeric_limits<T>::max()))
    return false;
  field = static_cast<T>(value);
  return true;
}

// Header texts come from the drive; a line break in one must not start a line of its own.
std::string OneLine(std::string_view text) {
  std::string line(text);
  std::replace_if(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return line;
}

// Pads on the right only; a longer text is kept whole, not cut.
std::string LeftJustified(std::string_view text, size_t width) {
  std::string field(text);
  if (field.size() < width) field.append(width - field.size(), ' ');
  return field;
}

// A number the table does not know still gets a name word: without one the line would have
// three words and its value would be lost on reading.
constexpr std::string_view kUnknownName = "Unknown";

// Writes the number padded to 13 and the name padded to 25, then "= " and the value, which is
// padded to 13 only when a unit follows. ReadValueLine takes the fourth word as the value and
// ignores the unit after it.
std::string ValueLine(int pdid, std::string_view value) {
  const auto number = static_cast<uint32_t>(pdid);
  const std::string_view name = CParameter::NameFromNumber(number);
  std::string line = LeftJustified(std::to_string(pdid), 13);
  line += LeftJustified(name.empty() ? kUnknownName : name, 25);
  line += "= ";
  const std::string_view unit = CParameter::UnitName(number);
  if (unit.empty()) {
    line += OneLine(value);
  } else {
    line += LeftJustified(OneLine(value), 13);
    line += ' ';
    line += unit;
  }
  return line;
}

// Eight whitespace-separated integers in the order ReadTaskLine reads them, with the dwell last
// and unpadded.
std::string TaskLine(const CMotionTask& task) {
  const std::string fields[] = {std::to_string(task.number),       std::to_string(task.position),
                                std::to_string(task.velocity),     std::to_string(task.acceleration),
                                std::to_string(task.deceleration), std::to_string(task.controlWord),
                                std::to_string(task.nextTask)};
  std::string line;
  for (const auto& field : fields) line += LeftJustified(field, kTaskColumnWidth);
  return line + std::to_string(task.dwell);
}

// Slot pdid - 1 holds a number's data, so 1 maps to index 0 and kPdidTableSize to the last index.
bool InTable(int pdid) { return pdid >= 1 && pdid <= kPdidTableSize; }

// Returned by reference by ValueOf for numbers outside the table, which HasValue then reads as no
// value.
const std::string kNoValue;

}  // namespace

// Assigning a default object resets values, line numbers, tasks, headers, messages, problems and
// both seen flags at once.
void CCNSFile::Clear() { *this = CCNSFile{}; }

// Scans every later task, so TaskNumbers and WriteText take time quadratic in the list length.
bool CCNSFile::IsLastOfItsNumber(size_t index) const {
  const uint16_t number = m_tasks[index].number;
  return std::none_of(m_tasks.begin() + static_cast<std::ptrdiff_t>(index) + 1, m_tasks.end(),
                      [number](const CMotionTask& later) { return later.number == number; });
}

const std::string& CCNSFile::ValueOf(int pdid) const {
  return InTable(pdid) ? m_values[static_cast<size_t>(pdid - 1)] : kNoValue;
}

void CCNSFile::SetValue(int pdid, std::string_view text) {
  if (!InTable(pdid)) return;
  m_values[static_cast<size_t>(pdid - 1)] = text;
  // A value set by code does not come from a file line, so its line goes back to 0 and
  // RefusedValueText shows no line for it.
  m_lines[static_cast<size_t>(pdid - 1)] = 0;
}

int CCNSFile::LineOf(int pdid) const { return InTable(pdid) ? m_lines[static_cast<size_t>(pdid - 1)] : 0; }

int CCNSFile::ValueCount() const {
  return static_cast<int>(std::count_if(m_values.begin(), m_values.end(), [](const auto& v) { return !v.empty(); }));
}

int CCNSFile::EepromTaskCount() const {
  // Counts list entries, so a number listed twice counts twice, and undefined entries count too.
  return static_cast<int>(std::count_if(m_tasks.begin(), m_tasks.end(), [](const auto& t) { return t.number >= 1 && t.number <= 180; }));
}

int CCNSFile::RamTaskCount() const {
  return static_cast<int>(std::count_if(m_tasks.begin(), m_tasks.end(), [](const auto& t) { return t.number >= 201 && t.number <= 300; }));
}

std::vector<int> CCNSFile::ValueNumbers() const {
  std::vector<int> numbers;
  // Ascending by construction, which gives WriteText and ContentsText their number order.
  for (int pdid = 1; pdid <= kPdidTableSize; ++pdid)
    if (HasValue(pdid)) numbers.push_back(pdid);
  return numbers;
}

std::vector<int> CCNSFile::TaskNumbers() const {
  std::vector<int> numbers;
  // The result follows the position of those last entries in the list, not number order.
  for (size_t i = 0; i < m_tasks.size(); ++i)
    if (IsLastOfItsNumber(i) && m_tasks[i].IsDefined() && CMotionTask::IsValidNumber(m_tasks[i].number))
      numbers.push_back(m_tasks[i].number);
  return numbers;
}

CMotionTask CCNSFile::TaskOf(int number) const {
  // Searching from the end finds the entry that replaces earlier ones. A negative number is raised
  // to 0 before the cast, so the empty task never gets a wrapped number.
  const auto found = std::find_if(m_tasks.rbegin(), m_tasks.rend(), [&](const auto& t) { return t.number == number; });
  return found != m_tasks.rend() ? *found : CMotionTask::Empty(static_cast<uint16_t>(std::max(number, 0)));
}

std::string CCNSFile::ContentsText() const {
  std::string text;
  for (int pdid : ValueNumbers()) {
    // Only the name is written, so a number whose name comes back empty gives a line starting with
    // " = ".
    text += CParameter::NameFromNumber(static_cast<uint32_t>(pdid));
    text += " = ";
    text += ValueOf(pdid);
    text += kLineEnd;
  }
  return text;
}

std::string CCNSFile::WriteText() const {
  std::string text;
  const auto put = [&text](std::string_view line) {
    text += line;
    text += kLineEnd;
  };
  // Task lines must come after the column header, because ReadTaskLine refuses them until
  // m_taskHeaderSeen is set.
  put(kHeader);
  // ReadHeaderLine keeps only the first word after the colon, so a text with spaces reads back as
  // that word.
  put("Motor Model:  " + OneLine(m_motorModel));
  put("Drive Model:  " + OneLine(m_driveModel));
  put("Firmware Version:  " + OneLine(m_firmwareVersion));
  for (int pdid : ValueNumbers()) put(ValueLine(pdid, ValueOf(pdid)));
  std::string header;
  for (const auto column : kTaskColumns) header += LeftJustified(column, kTaskColumnWidth);
  put(header + "Delay");
  // A task that a later line of the same number replaces is left out, so the file written
  // means what the file read did.
  for (size_t i = 0; i < m_tasks.size(); ++i)
    if (m_tasks[i].IsDefined() && IsLastOfItsNumber(i)) put(TaskLine(m_tasks[i]));
  return text;
}

std::error_code CCNSFile::ReadFile(const std::filesystem::path& path) {
  std::string content;
  // ReadWholeFile's error code is passed on as it is; on success the path's text names the file in
  // messages.
  if (const auto ec = ReadWholeFile(path, content)) return ec;
  Read(content, path.string());
  return {};
}

void CCNSFile::Read(std::string_view content, std::string_view fileName) {
  int lineNumber = 0;
  // Lines are numbered from 1. A last line without a line end is still read, and text ending in a
  // line end gives no extra empty line.
  while (!content.empty()) {
    const size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
    // Strips one CR, so CR LF files read the same as LF ones.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ReadLine(line, ++lineNumber, fileName);
  }
}

void CCNSFile::ReadLine(std::string_view line, int lineNumber, std::string_view fileName) {
  // A too-long line is rejected before splitting, so none of its words become a value or a task.
  if (line.size() > kMaxLineLength) {
    ReportUnknownLine(line, lineNumber, fileName,
                      "longer than " + std::to_string(kMaxLineLength) + " characters (" + std::to_string(line.size()) + ")");
    return;
  }
  const auto words = SplitWords(line);
  // Blank and whitespace-only lines are skipped without a message.
  if (words.empty()) return;
  // The first reader that takes the line ends the search; only a line none of them takes is
  // reported.
  if (ReadHeaderLine(words) || ReadValueLine(words, lineNumber, line) || ReadTaskLine(words)) return;
  ReportUnknownLine(line, lineNumber, fileName, "not a line of a CNS file");
}

bool CCNSFile::ReadHeaderLine(const std::vector<std::string_view>& words) {
  if (words.size() == 1 && SameWord(words[0], kHeader)) {
    m_headerSeen = true;
    return true;
  }
  if (words.size() == kTaskHeaderWords.size() &&
      std::equal(words.begin(), words.end(), kTaskHeaderWords.begin(), SameWord)) {
    m_taskHeaderSeen = true;
    return true;
  }
  // Lines whose second word is neither "Model:" nor "Version:" are left to the other readers.
  if (words.size() < 2 || (!SameWord(words[1], "Model:") && !SameWord(words[1], "Version:"))) return false;
  // A header without its text, as written for a drive whose model or version is not known
  // (an offline drive), is an empty text rather than an unknown line.
  const auto text = words.size() > 2 ? std::string(words[2]) : std::string();
  if (SameWord(words[0], "Motor") && SameWord(words[1], "Model:")) {
    m_motorModel = text;
    return true;
  }
  if (SameWord(words[0], "Drive") && SameWord(words[1], "Model:")) {
    m_driveModel = text;
    return true;
  }
  if (SameWord(words[0], "Firmware") && SameWord(words[1], "Version:")) {
    m_firmwareVersion = text;
    return true;
  }
  return false;
}

bool CCNSFile::ReadValueLine(const std::vector<std::string_view>& words, int lineNumber, std::string_view line) {
  // Needs a number, a name, "=" and a value; the name word is not checked against the number.
  if (words.size() < 4 || words[2] != "=" || !IsIntegerText(words[0])) return false;
  const auto number = IntegerOf(words[0]);
  // Clamping to -1..kPdidTableSize+1 before the int cast keeps a large 64-bit number from wrapping
  // into the table: 5000000000 becomes 2001 and fails InTable. Text past 64 bits leaves the
  // optional empty and counts as outside the table.
  const bool inTable = number && InTable(static_cast<int>(std::clamp<int64_t>(*number, -1, kPdidTableSize + 1)));
  // IsKnownNumber is reached only for numbers inside the table, because of short-circuiting.
  if (!inTable || !CParameter::IsKnownNumber(static_cast<uint32_t>(*number))) {
    const std::string message = "Invalid parameter number in CNS file: " + std::string(words[0]);
    m_messages += message;
    m_messages += kLineEnd;
    AddProblem(lineNumber, line, inTable ? "parameter number unknown to this program; its value is still written"
                                         : "parameter number outside 1..2000; ignored");
  }
  // Outside the table the line is still taken, so no unknown-line report follows, but its value is
  // dropped.
  if (inTable) {
    const auto index = static_cast<size_t>(*number - 1);
    // A later line with the same number overwrites both the value and its line.
    m_values[index] = words[3];
    m_lines[index] = lineNumber;
  }
  return true;
}

bool CCNSFile::ReadTaskLine(const std::vector<std::string_view>& words) {
  // Before the column header, eight integers are an unknown line.
  if (!m_taskHeaderSeen || words.size() != 8 || !std::all_of(words.begin(), words.end(), IsIntegerText)) return false;
  std::array<int64_t, 8> v{};
  for (size_t i = 0; i < v.size(); ++i) {
    const auto value = IntegerOf(words[i]);
    if (!value) return false;
    v[i] = *value;
  }
  // An all-zero line is accepted and dropped, adding neither a task nor a problem.
  if (std::all_of(v.begin(), v.end(), [](int64_t x) { return x == 0; })) return true;
  CMotionTask task;
  // The position is assigned straight from the 64-bit value; every other field must pass FitField.
  task.position = v[1];
  // Any field out of range, or a number CMotionTask rejects, makes the whole line unknown instead
  // of storing a partial task.
  if (!FitField(v[0], task.number) || !FitField(v[2], task.velocity) || !FitField(v[3], task.acceleration) ||
      !FitField(v[4], task.deceleration) || !FitField(v[5], task.controlWord) || !FitField(v[6], task.nextTask) ||
      !FitField(v[7], task.dwell) || !CMotionTask::IsValidNumber(task.number))
    return false;
  // Duplicate numbers are kept; TaskNumbers, TaskOf and WriteText use the last of each.
  m_tasks.push_back(task);
  return true;
}

void CCNSFile::ReportUnknownLine(std::string_view line, int lineNumber, std::string_view fileName,
                                 std::string reason) {
  // The message shows at most kMaxLineLength characters with "..." when cut, while AddProblem cuts
  // the Problem text at 200.
  const std::string_view shown = line.substr(0, kMaxLineLength);
  m_messages += "Unknown line in " + std::string(fileName) + "(" + std::to_string(lineNumber) + "):\r\n";
  m_messages += shown;
  if (shown.size() < line.size()) m_messages += "...";
  m_messages += kLineEnd;
  AddProblem(lineNumber, line, std::move(reason));
}

void CCNSFile::AddProblem(int lineNumber, std::string_view line, std::string reason) {
  // Only the displayed line is cut; the reason is kept whole.
  constexpr size_t kShownLength = 200;
  std::string text(line.substr(0, kShownLength));
  if (line.size() > kShownLength) text += "...";
  m_problems.push_back({lineNumber, std::move(text), std::move(reason)});
}
