// Built into z520ctl when the windows are built: the scope's JPEG export through the same
// renderer as the desktop program, so both write the same picture.
#include "cli/ScopeJpeg.h"
#include "scope/ui/ScopeRenderer.h"

namespace {
const bool kInstalled = [] {
  SetScopeJpegWriter(WriteScopePlotJpeg);
  return true;
}();
}  // namespace
