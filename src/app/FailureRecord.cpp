/*
 * Builds the path of a failed operation's record file: the data folder joined with a local time
 * stamp to the minute, a blank, the operation name with "/" and NUL made "_", and ".htm".
 */
#include "app/FailureRecord.h"

#include <cstdio>
#include <ctime>

std::filesystem::path FailureRecordPath(const std::filesystem::path& dataFolder,
                                        std::chrono::system_clock::time_point when, std::string_view operation) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  std::string name(operation);
  for (char& c : name)
    if (c == '/' || c == '\0') c = '_';
  char stamp[64];
  // std::tm counts months from 0 and years from 1900, hence the +1 and the +1900.
  std::snprintf(stamp, sizeof stamp, "%d-%02d-%02d %02d-%02d ", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min);
  return dataFolder / (stamp + name + ".htm");
}
