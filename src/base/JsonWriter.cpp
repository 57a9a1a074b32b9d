/*
 * Appends JSON tokens to one string, with a single flag that decides whether the next token needs
 * a leading comma. Every value and key calls Separate first. Openers and Key clear the flag, so
 * neither the first member nor the value after a key gets a comma. Closers set the flag, so a
 * following sibling does. Nesting is not tracked; the caller keeps begins and ends balanced.
 */
#include "base/JsonWriter.h"

#include <array>
#include <charconv>
#include <cmath>

std::string JsonEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[(c >> 4) & 0xF];
          out += kHex[c & 0xF];
        } else {
          out += c;
        }
    }
  }
  return out;
}

void CJsonWriter::Separate() {
  // Writes a comma only between siblings, then sets the flag so the next sibling gets one.
  if (m_needComma) m_text += ',';
  m_needComma = true;
}

CJsonWriter& CJsonWriter::BeginObject() {
  Separate();
  m_text += '{';
  m_needComma = false;
  return *this;
}

CJsonWriter& CJsonWriter::EndObject() {
  m_text += '}';
  m_needComma = true;
  return *this;
}

CJsonWriter& CJsonWriter::BeginArray() {
  Separate();
  m_text += '[';
  m_needComma = false;
  return *this;
}

CJsonWriter& CJsonWriter::EndArray() {
  m_text += ']';
  m_needComma = true;
  return *this;
}

CJsonWriter& CJsonWriter::Key(std::string_view key) {
  Separate();
  m_text += '"';
  m_text += JsonEscape(key);
  m_text += "\":";
  // The flag is cleared after the colon, so the value that follows is written without a comma.
  m_needComma = false;
  return *this;
}

CJsonWriter& CJsonWriter::String(std::string_view value) {
  Separate();
  m_text += '"';
  m_text += JsonEscape(value);
  m_text += '"';
  return *this;
}

CJsonWriter& CJsonWriter::Integer(int64_t value) {
  Separate();
  m_text += std::to_string(value);
  return *this;
}

CJsonWriter& CJsonWriter::Number(double value) {
  // NaN and infinities, which JSON cannot hold, are written as null.
  if (!std::isfinite(value)) return Null();
  Separate();
  std::array<char, 64> buffer{};
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  // to_chars without a precision writes the shortest text that reads back to the same double, in
  // no locale.
  m_text.append(buffer.data(), ec == std::errc{} ? end : buffer.data());
  return *this;
}

CJsonWriter& CJsonWriter::Bool(bool value) {
  Separate();
  m_text += value ? "true" : "false";
  return *this;
}

CJsonWriter& CJsonWriter::Null() {
  Separate();
  m_text += "null";
  return *this;
}
