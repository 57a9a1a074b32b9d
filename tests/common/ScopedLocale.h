#pragma once

#include <clocale>
#include <locale>
#include <string>

// Switches the process to another locale (C and C++ alike) for one test and back after it,
// so a test can show that file and screen texts keep the "." decimal point.
class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name) : m_saved(std::setlocale(LC_ALL, nullptr)) {
    m_active = std::setlocale(LC_ALL, name) != nullptr;
    if (m_active) std::locale::global(std::locale(name));
  }
  ~ScopedLocale() {
    std::setlocale(LC_ALL, m_saved.c_str());
    std::locale::global(std::locale::classic());
  }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;
  bool Active() const { return m_active; }

 private:
  std::string m_saved;
  bool m_active = false;
};
