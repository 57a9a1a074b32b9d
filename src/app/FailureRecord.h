#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

// "2026-12-13 01-42 CNS Download to Drive.htm": where a failed operation's history goes, in
// the data folder, named after the local time and the operation. Characters that cannot
// stand in a file name become "_".
std::filesystem::path FailureRecordPath(const std::filesystem::path& dataFolder,
                                        std::chrono::system_clock::time_point when, std::string_view operation);
