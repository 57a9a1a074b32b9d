#pragma once

// The scope plot as a JPEG needs a painter that draws text; the desktop program's renderer
// provides one. z520ctl's main installs it when the program is built with the windows.

#include <functional>
#include <string>

#include "scope/ScopePlot.h"

using ScopeJpegWriter =
    std::function<bool(const std::string& path, const scope::CScopePlot& plot,
                       const scope::CScopePlotInstructions& list, std::string& message)>;

void SetScopeJpegWriter(ScopeJpegWriter writer);
bool WriteScopeJpeg(const std::string& path, const scope::CScopePlot& plot,
                    const scope::CScopePlotInstructions& list, std::string& message);
