#pragma once

#include <string>
#include <vector>

#include "config/ConfigPages.h"
#include "config/ConfigValues.h"

// What a page shows beyond the raw values, by the page's rules: the texts a window puts
// beside its controls and z520ctl prints under the values.
struct DerivedText {
  std::string label;
  std::string text;  // may hold markup
};

// The text of a bound value as the page shows it: the code's text for a choice, the model's
// name for the drive model; empty after a failed read.
std::string BindingText(const PageBinding& binding, const CPageValues& values);

std::vector<DerivedText> DerivedPageTexts(const ConfigPageDef& page, const CPageValues& values);

// The analog input's maximum command as the page shows it ("VSCALE1" / 0.6425 in velocity
// mode); nothing when the mode has none or the read failed.
std::optional<double> ShownMaxCommand(const CPageValues& values);

// Markup without its styling ("$Red{x}" reads "x"), for plain-text output.
std::string PlainText(std::string_view markup);
