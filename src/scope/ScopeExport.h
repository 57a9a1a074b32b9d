#pragma once

// The scope's exports: comma- and tab-separated text from the recording, SVG from the
// plot's display list. JPEG comes from the window's bitmap (ui).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scope/ScopePlot.h"
#include "scope/ScopeSignals.h"

namespace scope {

struct ExportChannel {
  std::string name;
  std::vector<float> values;
};

// The slots whose signal is not "None", in slot order.
std::vector<ExportChannel> ExportChannels(const CScopePlot& plot);

enum class ExportKind { None, Csv, Txt, Svg, Jpeg };
// By the file's last four characters, lower-cased.
ExportKind ExportKindFor(std::string_view path);

// The save dialog's filter list: the text formats only once a recording was configured.
std::string ExportFilter(bool haveConfiguration);

// "%g": six significant digits, no trailing zeros, "." whatever the locale.
std::string DefaultFloat(double value);

std::string ScopeTextDocument(const AcquisitionConfig& config, const std::vector<ExportChannel>& channels,
                              std::string_view separator);
std::string ScopeSvgDocument(const CScopePlotInstructions& list);

// Writes the CSV, TXT or SVG file atomically. False with the message to show (title
// "Open File") when it cannot be written; nothing is left behind then. A text export
// without a configuration, a JPEG or an unknown extension writes nothing and says so.
bool WriteScopeExport(const std::string& path, const std::optional<AcquisitionConfig>& config,
                      const CScopePlot& plot, const CScopePlotInstructions& list, std::string& message);

}  // namespace scope
