#pragma once

#include <cctype>
#include <string>
#include <string_view>

// A test-case name (letters, digits and '_' only) that still reads like the case's text, for
// parameterised tests whose cases are lines of input: "ModbusAddress = -1 ; note" becomes
// "ModbusAddress_eq_minus_1_semi_note". Punctuation turns into words rather than vanishing, so
// "CommPort" and "CommPort = " stay two names.
inline std::string CaseName(std::string_view text) {
  struct Word {
    char symbol;
    std::string_view word;
  };
  static constexpr Word kWords[] = {{'=', "eq"}, {';', "semi"}, {'-', "minus"}, {'.', "dot"}, {'/', "slash"},
                                    {':', "colon"}, {'"', "quote"}, {',', "comma"}, {'[', "open"}, {']', "close"},
                                    {'(', "open"}, {')', "close"}};
  std::string name;
  bool gap = false;  // a separator is due before the next word
  const auto append = [&](std::string_view piece, bool glue) {
    if (gap && !name.empty() && !glue) name += '_';
    name += piece;
    gap = false;
  };
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      append(std::string_view(&c, 1), !gap);
      continue;
    }
    gap = true;
    for (const auto& [symbol, word] : kWords)
      if (symbol == c) {
        append(word, false);
        gap = true;
      }
  }
  if (name.empty()) return "empty";
  // A leading digit would read like the index that the name replaces.
  return std::isdigit(static_cast<unsigned char>(name.front())) ? "_" + name : name;
}
