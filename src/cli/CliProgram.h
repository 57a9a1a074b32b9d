#pragma once

#include <span>
#include <string_view>

// Runs z520ctl on its command line (without the program name); returns the exit status.
int RunZ520ctl(std::span<const std::string_view> args);
