/*
 * Picks the folder for the program's settings and logs and names the settings file inside it. An
 * explicit override wins and is created if missing. Otherwise the executable's own folder is used
 * when it is writable and not a system program folder. Failing that, a per-user folder under
 * XDG_CONFIG_HOME or the home folder's .config is used. A folder that cannot be created is
 * reported through the error code, but its path is still returned.
 */
#include "app/DataFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace {

constexpr std::string_view kUserFolderName = "z520octools";

// Programs installed by a package live here; root may write there, but settings and logs
// in /usr/bin would be shared by every user and lost with the package.
constexpr std::string_view kSystemProgramFolders[] = {"/usr/bin", "/usr/local/bin", "/bin",
                                                       "/usr/sbin", "/usr/local/sbin", "/sbin"};

bool IsSystemProgramFolder(const std::filesystem::path& folder) {
  // Normalising makes "/usr//bin" or "/usr/bin/." equal "/usr/bin". A trailing separator survives
  // normalising, so "/usr/bin/" is matched by the second comparison.
  const auto normal = folder.lexically_normal();
  for (const std::string_view system : kSystemProgramFolders)
    if (normal == std::filesystem::path(system) || normal == std::filesystem::path(system) / "") return true;
  return false;
}

std::optional<std::filesystem::path> AbsoluteFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  // Relative values are invalid for these variables and would depend on the current folder.
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

std::filesystem::path HomeFolder() {
  if (auto home = AbsoluteFromEnvironment("HOME")) return *home;
  // The password database is used only when HOME is unset, empty or relative.
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
    return entry->pw_dir;
  return {};
}

bool IsWritableFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  // Write access lets files be created, and execute access lets them be reached inside the folder.
  return !folder.empty() && std::filesystem::is_directory(folder, ec) &&
         ::access(folder.c_str(), W_OK | X_OK) == 0;
}

void CreateWhenMissing(const std::filesystem::path& folder, std::error_code& ec) {
  if (folder.empty()) {
    // An empty path means no user folder could be found, and it is reported as missing.
    ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return;
  }
  std::filesystem::create_directories(folder, ec);
}

}  // namespace

std::filesystem::path ExecutablePath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  // If /proc/self/exe cannot be read, the path is empty. Its parent is then empty too, so
  // IsWritableFolder rejects it and the user folder is chosen.
  return ec ? std::filesystem::path{} : path;
}

std::filesystem::path UserDataFolder() {
  if (auto config = AbsoluteFromEnvironment("XDG_CONFIG_HOME")) return *config / kUserFolderName;
  const auto home = HomeFolder();
  if (home.empty()) return {};
  return home / ".config" / kUserFolderName;
}

std::filesystem::path DataFolder(const std::optional<std::filesystem::path>& override,
                                 const std::filesystem::path& executableFolder, std::error_code& ec) {
  ec.clear();
  if (override) {
    CreateWhenMissing(*override, ec);
    return *override;
  }
  if (!IsSystemProgramFolder(executableFolder) && IsWritableFolder(executableFolder)) return executableFolder;
  auto folder = UserDataFolder();
  CreateWhenMissing(folder, ec);
  return folder;
}

std::filesystem::path DataFolder(const std::optional<std::filesystem::path>& override) {
  std::error_code ec;
  return DataFolder(override, ExecutablePath().parent_path(), ec);
}

std::filesystem::path SettingsFilePath(const std::filesystem::path& dataFolder) {
  return dataFolder / kSettingsFileName;
}
