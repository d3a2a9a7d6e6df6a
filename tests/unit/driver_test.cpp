#include <gtest/gtest.h>

#include <string>

#include "capture.h"
#include "driver/sleep.h"
#include "platform_support.h"

TEST(SleepUntilNextStart, WaitsUntilThreePastMidnightOfTheNextDay) {
  struct {
    SYSTEMTIME now;
    DWORD expected;
  } cases[] = {
      {systemTime(2026, 12, 22, 23, 59, 59, 999), 3 * 60 * 1000 + 1},
      {systemTime(2026, 12, 22, 0, 0, 0, 0), (24 * 60 + 3) * 60 * 1000},
      {systemTime(2026, 12, 22, 0, 2, 0, 0), (24 * 60 + 1) * 60 * 1000},  // before 0:03: still tomorrow's
      {systemTime(2026, 12, 22, 12, 0, 0, 0), (12 * 60 + 3) * 60 * 1000},
      {systemTime(2026, 12, 31, 23, 0, 0, 0), 63 * 60 * 1000},  // across the year
      {systemTime(2028, 2, 28, 23, 0, 0, 0), 63 * 60 * 1000},   // into 29 February
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.now.wDay << " " << c.now.wHour << ":" << c.now.wMinute);
    EXPECT_EQ(millisecondsUntilNextStart(c.now), c.expected);
  }
}

TEST(PrintConsole, CutsAt1023Characters) {
  ConsoleCapture capture;
  std::wstring longText(1100, L'x');
  printConsole(L"»%s«\n", longText.c_str());
  ASSERT_EQ(capture.calls.size(), 1u);
  EXPECT_EQ(capture.calls[0].size(), 1023u);
  EXPECT_EQ(capture.calls[0][0], L'»');
}

TEST(PrintConsole, FormatsTheProgramsConversions) {
  ConsoleCapture capture;
  printConsole(L"%s|%c|%d|%d\n", L"ä", L'/', 42, -7);
  printConsole(L"%d\n", static_cast<int>(0xC0000005u));
  ASSERT_EQ(capture.calls.size(), 2u);
  EXPECT_EQ(capture.calls[0], L"ä|/|42|-7\n");
  EXPECT_EQ(capture.calls[1], L"-1073741819\n");
}

TEST(ShownValue, MasksEveryCharacterThatShapesTheLine) {
  struct {
    std::wstring value;
    std::wstring shown;
  } cases[] = {
      {L"a\tb\nc\rd", L"a?b?c?d"},
      {std::wstring(L"x\x1F\x7F") + L"y", L"x??y"},
      {L"\x80\x85\x9B[31m\x9F", L"???[31m?"},                             // C1: NEL, CSI
      {L"\x7E\xA0\xE4", L"\x7E\xA0\xE4"},                                 // around the C1 block: shown
      {L"Zeile\x2028neu\x2029", L"Zeile?neu?"},                           // line and paragraph separator
      {L"\x202A\x202B\x202C\x202D\x202E", L"?????"},                      // embeddings, overrides
      {L"txt.\x2066\x2067\x2068\x2069", L"txt.????"},                     // isolates
      {L"\x2027\x2029\x202F\x2065\x206A", L"\x2027?\x202F\x2065\x206A"},  // their neighbours stay
      {L"gcc\x202Etxt.exe", L"gcc?txt.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.shown.size());
    EXPECT_EQ(std::wstring(shownValue(c.value.c_str()).text), c.shown);
  }
  // The tail is masked as the value is.
  EXPECT_EQ(std::wstring(shownValue(L"a\x9B",
                                    L"\x202E"
                                    L"b")
                             .text),
            L"a??b");
}
