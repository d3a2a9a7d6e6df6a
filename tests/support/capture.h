// Collects what the program prints, one entry per printConsole call.
#pragma once

#include <string>
#include <vector>

#include "driver_base/console.h"

struct ConsoleCapture {
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  std::wstring all() const;
  std::vector<std::wstring> calls;
};
