#pragma once

#include <string>
#include <string_view>

// Text for an XML attribute or element: &, <, > and " as entities, everything else as is.
std::string XmlEscape(std::string_view text);
