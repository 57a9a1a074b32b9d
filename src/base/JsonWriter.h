#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

// Builds one JSON value as text, for machine-readable output. Keys and strings are escaped;
// numbers are written in the C locale.
class CJsonWriter {
 public:
  CJsonWriter& BeginObject();
  CJsonWriter& EndObject();
  CJsonWriter& BeginArray();
  CJsonWriter& EndArray();
  CJsonWriter& Key(std::string_view key);
  CJsonWriter& String(std::string_view value);
  CJsonWriter& Integer(int64_t value);
  CJsonWriter& Number(double value);
  CJsonWriter& Bool(bool value);
  CJsonWriter& Null();

  template <typename T>
  CJsonWriter& Field(std::string_view key, const T& value) {
    Key(key);
    if constexpr (std::is_same_v<T, bool>)
      return Bool(value);
    else if constexpr (std::is_integral_v<T>)
      return Integer(static_cast<int64_t>(value));
    else if constexpr (std::is_floating_point_v<T>)
      return Number(value);
    else
      return String(value);
  }

  const std::string& Text() const { return m_text; }

 private:
  void Separate();
  std::string m_text;
  bool m_needComma = false;
};

std::string JsonEscape(std::string_view text);
