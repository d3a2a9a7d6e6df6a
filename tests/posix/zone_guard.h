// Sets TZ for the life of the guard, then puts back what was there.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

struct ZoneGuard {
  std::string saved;
  bool had;
  explicit ZoneGuard(const char* zone) {
    const char* old = std::getenv("TZ");
    had = old != nullptr;
    if (had) saved = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneGuard() {
    if (had) {
      setenv("TZ", saved.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ZoneGuard(const ZoneGuard&) = delete;
  ZoneGuard& operator=(const ZoneGuard&) = delete;
};
