#pragma once

#include <QStringList>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What the desktop program takes from its command line, besides Qt's own options.
struct AppOptions {
  bool inHouse = false;  // "-inhouse" anywhere, any letter case: shows Communication > Scan
  bool simulate = false;
  std::optional<std::filesystem::path> dataDir;
  std::vector<std::string> portDevices;  // "N=PATH"
  QString show;  // "--show WINDOW[:TAB]": a window to open at start
};

// Turns Qt's abort for a display it cannot open (no DISPLAY over SSH, a server, a stale
// X authority) into one line on stderr that says what to do, and exit status 1. Install
// before the QApplication is made.
void InstallNoDisplayHandler();

// The application object: parses the command line, knows the data folder and the help
// document. One per program.
class CZ520App {
 public:
  // Parses arguments (after Qt removed its own); false with a message for the user when
  // they cannot be used.
  static bool ParseArguments(const QStringList& arguments, AppOptions& options, QString& message);

  explicit CZ520App(AppOptions options);

  const AppOptions& Options() const { return m_options; }
  bool InHouse() const { return m_options.inHouse; }
  const std::filesystem::path& DataFolder() const { return m_dataFolder; }
  std::filesystem::path HelpFilePath() const;
  std::filesystem::path SettingsPath() const;

  // Writes the help document from the program's resources when it is missing or differs
  // from them; false with a reason when it cannot be written.
  bool ExtractHelpFile(QString& error) const;

 private:
  AppOptions m_options;
  std::filesystem::path m_dataFolder;
};
