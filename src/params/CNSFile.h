#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "params/MotionTask.h"
#include "params/PdidTypes.h"

// A drive configuration as a CNS text file: the motor, drive model and firmware it was taken
// from, one value text per PDID, and the motion tasks. Written with CR LF line ends; read
// line by line from LF or CR LF text. Reading never fails: every line it cannot use becomes a
// message, and is also kept with its line number so a caller can list it before it writes.
class CCNSFile {
 public:
  // Longer lines are reported whole as unknown lines, never split or cut into values.
  static constexpr size_t kMaxLineLength = 4095;
  static constexpr size_t kMaxWords = 2048;

  // A line the reader could not use, or used only in part (a number the table does not know).
  struct Problem {
    int line = 0;
    std::string text;    // the line as read (cut for display when it is very long)
    std::string reason;  // what was wrong with it
  };

  CCNSFile() = default;

  void Clear();

  // Fills the object from the file's text; the file name is used in the messages.
  void Read(std::string_view content, std::string_view fileName);
  // Reads a file from disk; an error only when it cannot be read at all.
  std::error_code ReadFile(const std::filesystem::path& path);
  // The whole file as the grammar writes it, CR LF line ends, C-locale numbers.
  std::string WriteText() const;

  // Value texts by PDID number 1..2000; an empty text means no value.
  const std::string& ValueOf(int pdid) const;
  void SetValue(int pdid, std::string_view text);
  bool HasValue(int pdid) const { return !ValueOf(pdid).empty(); }
  // The line the value was read from; 0 when it was not read from a file.
  int LineOf(int pdid) const;

  int ValueCount() const;
  int EepromTaskCount() const;  // tasks numbered 1..180 in the list
  int RamTaskCount() const;     // tasks numbered 201..300 in the list

  // Numbers with values, ascending.
  std::vector<int> ValueNumbers() const;
  // Numbers whose last task in the list is defined, in the order of those last tasks.
  std::vector<int> TaskNumbers() const;
  // The last task of the list with this number, or the empty task.
  CMotionTask TaskOf(int number) const;
  const std::vector<CMotionTask>& Tasks() const { return m_tasks; }
  void AppendTask(const CMotionTask& task) { m_tasks.push_back(task); }

  // "NAME = VALUE\r\n" for every value in number order.
  std::string ContentsText() const;

  const std::string& MotorModel() const { return m_motorModel; }
  const std::string& DriveModel() const { return m_driveModel; }
  const std::string& FirmwareVersion() const { return m_firmwareVersion; }
  void SetMotorModel(std::string_view text) { m_motorModel = text; }
  void SetDriveModel(std::string_view text) { m_driveModel = text; }
  void SetFirmwareVersion(std::string_view text) { m_firmwareVersion = text; }

  // The reader's warnings, each followed by "\r\n".
  const std::string& Messages() const { return m_messages; }
  const std::vector<Problem>& Problems() const { return m_problems; }
  bool HeaderSeen() const { return m_headerSeen; }
  bool TaskHeaderSeen() const { return m_taskHeaderSeen; }

 private:
  void ReadLine(std::string_view line, int lineNumber, std::string_view fileName);
  bool ReadHeaderLine(const std::vector<std::string_view>& words);
  bool ReadValueLine(const std::vector<std::string_view>& words, int lineNumber, std::string_view line);
  bool ReadTaskLine(const std::vector<std::string_view>& words);
  void ReportUnknownLine(std::string_view line, int lineNumber, std::string_view fileName, std::string reason);
  // False when a later task of the list has the same number and so replaces it.
  bool IsLastOfItsNumber(size_t index) const;
  void AddProblem(int lineNumber, std::string_view line, std::string reason);

  std::string m_motorModel;
  std::string m_driveModel;
  std::string m_firmwareVersion;
  std::array<std::string, kPdidTableSize> m_values{};
  std::array<int, kPdidTableSize> m_lines{};
  std::vector<CMotionTask> m_tasks;
  std::string m_messages;
  std::vector<Problem> m_problems;
  bool m_headerSeen = false;
  bool m_taskHeaderSeen = false;
};
