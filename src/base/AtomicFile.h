#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

// The temporary file a replacement of `target` is written to: in the same folder (so the
// rename cannot cross file systems) and named after the process, so two programs saving the
// same file at once never write into each other's temporary file.
std::filesystem::path TemporarySiblingPath(const std::filesystem::path& target);

// Replaces `target` by `content`: writes the temporary sibling, flushes it to the disk and
// renames it over the target. A failure at any step leaves the old file as it was and
// removes the temporary file. A symbolic link is followed, so the link stays a link.
// An existing file's permission bits are kept.
std::error_code ReplaceFileAtomically(const std::filesystem::path& target, std::string_view content);

// Reads a whole file; an error when it cannot be opened or read (ENOENT when missing).
std::error_code ReadWholeFile(const std::filesystem::path& path, std::string& content);
