#pragma once

#include <QImage>

#include <string>

#include "base/ui/JpegFile.h"
#include "scope/ScopePlot.h"

// Paints the scope's display list into a picture: the window's off-screen bitmap and the
// JPEG export come from here, z520ctl's JPEG too.
void RenderScopeList(const scope::CScopePlotInstructions& list, QImage& image);


// For z520ctl: a plot rendered and written as JPEG, with a Qt GUI application made on
// demand (offscreen) when the program has none.
bool WriteScopePlotJpeg(const std::string& path, const scope::CScopePlot& plot,
                        const scope::CScopePlotInstructions& list, std::string& message);
