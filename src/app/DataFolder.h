#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

// The folder that holds everything the tool keeps "beside the executable": the settings
// file, OfflineDrives.xml, MotorsDataBase.xml and their backups, the message log, the help
// document and failure records.

// The running program's file (/proc/self/exe); empty when it cannot be determined.
std::filesystem::path ExecutablePath();

// The per-user fallback: $XDG_CONFIG_HOME/z520octools, or ~/.config/z520octools when that is
// unset or not absolute. Empty when no home folder is known.
std::filesystem::path UserDataFolder();

// The folder given on the command line (--data-dir) when there is one; else the executable's
// folder when this user may write to it (a copy unpacked in the user's own folder keeps its
// files together) and it is not a system program folder such as /usr/bin (an installed
// package); else the per-user folder. A chosen folder that does not exist is created;
// when that fails, ec tells why and the path is still returned, so later writes report it.
std::filesystem::path DataFolder(const std::optional<std::filesystem::path>& override);
std::filesystem::path DataFolder(const std::optional<std::filesystem::path>& override,
                                 const std::filesystem::path& executableFolder, std::error_code& ec);

// Named after the desktop program. The command-line tool (z520ctl) reads and writes this
// same file, so both programs use the same port, speed, address and delays.
inline constexpr std::string_view kSettingsFileName = "z520octools.INI";
std::filesystem::path SettingsFilePath(const std::filesystem::path& dataFolder);
