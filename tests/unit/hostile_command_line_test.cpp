#include <gtest/gtest.h>

#include <random>
#include <string>

#include "capture.h"
#include "command_line_check.h"
#include "settings/settings.h"
#include "settings_guard.h"

namespace {

std::wstring randomLine(std::mt19937& random) {
  static const wchar_t* pieces[] = {
      L" ",   L"  ",     L"\t",      L"\"",   L"$",    L"$1", L"$$", L"=",  L"c=1",  L"d=",  L"e=",
      L"w=C", L"w=CRL",  L"p=",      L"tar",  L"TaR",  L"ä",  L"»«", L"\\", L"\\\"", L"y=-", L"n=99999999999",
      L"x",   L"\x263A", L"z=\"a b", L"\r\n", L"k=0x1"};
  std::wstring line = L"tagesbund";
  const int count = std::uniform_int_distribution<int>(0, 40)(random);
  for (int i = 0; i < count; ++i) {
    const int kind = std::uniform_int_distribution<int>(0, 9)(random);
    if (kind == 0) {
      line.append(std::uniform_int_distribution<size_t>(0, 700)(random), static_cast<wchar_t>(L'a' + i % 26));
    } else if (kind == 1) {
      line += static_cast<wchar_t>(std::uniform_int_distribution<int>(1, 0xD7FF)(random));
    } else {
      line += pieces[std::uniform_int_distribution<size_t>(0, std::size(pieces) - 1)(random)];
    }
  }
  return line;
}

}  // namespace

TEST(HostileCommandLines, NeverBreakTheSettingsOrTheTexts) {
  std::mt19937 random(20261222);
  for (int round = 0; round < 3000; ++round) {
    std::wstring line = randomLine(random);
    const SettingsGuard guard;
    const bool tail = parseCommandLine(line.data());
    SCOPED_TRACE(round);
    ASSERT_EQ(settingsFault(line.data(), line.size(), tail), "");

    ConsoleCapture capture;
    if (tail) {
      reportSettings();
    } else {
      printUsage();
    }
    for (const auto& call : capture.calls) {
      ASSERT_EQ(consoleTextFault(call.c_str(), static_cast<int>(call.size())), "");
    }
  }
}
