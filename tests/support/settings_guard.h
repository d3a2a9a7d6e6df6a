// The global settings at their defaults while a test runs, and as the test
// found them once it ends, so that no test leaves its options to the next.
#pragma once

#include "settings/settings.h"

class SettingsGuard {
 public:
  SettingsGuard() : saved_(settings) { settings = Settings{}; }
  ~SettingsGuard() { settings = saved_; }
  SettingsGuard(const SettingsGuard&) = delete;
  SettingsGuard& operator=(const SettingsGuard&) = delete;

 private:
  Settings saved_;
};
