/*
 * Holds one process-wide JPEG writer, which SetScopeJpegWriter installs and WriteScopeJpeg calls.
 * If none was installed, WriteScopeJpeg returns false with a message pointing to SVG.
 */
#include "cli/ScopeJpeg.h"

#include <utility>

namespace {
ScopeJpegWriter& Writer() {
  static ScopeJpegWriter writer;
  return writer;
}
}  // namespace

void SetScopeJpegWriter(ScopeJpegWriter writer) { Writer() = std::move(writer); }

bool WriteScopeJpeg(const std::string& path, const scope::CScopePlot& plot,
                    const scope::CScopePlotInstructions& list, std::string& message) {
  if (!Writer()) {
    message = "This z520ctl was built without the windows, so it cannot draw a JPEG; write .svg instead.";
    return false;
  }
  return Writer()(path, plot, list, message);
}
