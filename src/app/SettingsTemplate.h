#pragma once

#include <span>
#include <string_view>

// The settings file written when none exists: every known key with an empty value, under
// comments that explain it, so a user editing the file by hand knows what each key does.
std::span<const std::string_view> SettingsTemplateLines();
