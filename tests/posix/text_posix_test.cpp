// The POSIX layer's own texts and conversions, and its behaviour under
// random and hostile input.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "casefold.h"
#include "internal.h"

namespace {

struct SizeCase {
  LONGLONG bytes;
  const wchar_t* text;
};

TEST(PosixText, ByteSizesInGermanWithThreeDigitsCut) {
  const SizeCase cases[] = {
      {0, L"0 Bytes"},
      {532, L"532 Bytes"},
      {1023, L"1023 Bytes"},
      {1024, L"1,00 KB"},
      {1209, L"1,18 KB"},
      {2047, L"1,99 KB"},
      {10239, L"9,99 KB"},
      {10240, L"10,0 KB"},
      {10751, L"10,4 KB"},
      {102399, L"99,9 KB"},
      {102400, L"100 KB"},
      {1023999, L"999 KB"},
      {1024000, L"0,97 MB"},
      {1048575, L"0,99 MB"},
      {1234567, L"1,17 MB"},
      {122683392, L"117 MB"},
      {1073741823, L"0,99 GB"},
      {1073741824, L"1,00 GB"},
      {1099511627776LL, L"1,00 TB"},
      {1125899906842624LL, L"1,00 PB"},
      {1152921504606846976LL, L"1,00 EB"},
      {INT64_MAX, L"7,99 EB"},
      {-1, L"-1 Bytes"},
      {INT64_MIN, L"-9223372036854775808 Bytes"},
  };
  for (const SizeCase& c : cases) {
    wchar_t buffer[32];
    EXPECT_EQ(StrFormatByteSizeW(c.bytes, buffer, 32), buffer);
    EXPECT_STREQ(buffer, c.text) << c.bytes;
  }
}

TEST(PosixText, ByteSizeStaysWithinItsBuffer) {
  wchar_t buffer[8];
  for (UINT size = 0; size <= 8; ++size) {
    for (wchar_t& ch : buffer) ch = L'#';
    StrFormatByteSizeW(1234567, buffer, size);
    const std::wstring full = L"1,17 MB";
    for (UINT i = 0; i < 8; ++i) {
      if (size == 0 || i > size - 1) {
        EXPECT_EQ(buffer[i], L'#') << size;
      } else if (i == size - 1 || i == full.size()) {
        EXPECT_EQ(buffer[i], L'\0') << size;
        break;
      } else {
        EXPECT_EQ(buffer[i], full[i]) << size;
      }
    }
  }
  EXPECT_EQ(StrFormatByteSizeW(1, nullptr, 32), nullptr);
}

struct IntervalCase {
  DWORD ms;
  int digits;
  const wchar_t* text;
};

TEST(PosixText, IntervalsInGermanBySignificantDigits) {
  const IntervalCase cases[] = {
      {0, 6, L" 0 Sek."},
      {499, 6, L" 0 Sek."},
      {500, 6, L" 1 Sek."},
      {1499, 6, L" 1 Sek."},
      {59000, 1, L" 50 Sek."},
      {59000, 2, L" 59 Sek."},
      {59999, 1, L" 1 Min."},
      {59999, 6, L" 1 Min. 0 Sek."},
      {125000, 6, L" 2 Min. 5 Sek."},
      {125000, 1, L" 2 Min."},
      {3599000, 3, L" 59 Min. 50 Sek."},
      {3600000, 1, L" 1 Std."},
      {3600000, 2, L" 1 Std. 0 Sek."},
      {3661000, 2, L" 1 Std. 1 Min."},
      {3723456, 6, L" 1 Std. 2 Min. 3 Sek."},
      {86400000, 1, L" 20 Std."},
      {86400000, 3, L" 24 Std. 0 Sek."},
      {90061000, 6, L" 25 Std. 1 Min. 1 Sek."},
      {7384000, -1, L" 2 Std. 3 Min. 4 Sek."},
      {7384000, 0, L""},
      // The system's count wraps here and shows " 0 sec"; ours does not.
      {4294967295u, 6, L" 1193 Std. 2 Min. 40 Sek."},
  };
  for (const IntervalCase& c : cases) {
    wchar_t buffer[32];
    const int length = StrFromTimeIntervalW(buffer, 32, c.ms, c.digits);
    EXPECT_STREQ(buffer, c.text) << c.ms << " ms, " << c.digits << " digits";
    EXPECT_EQ(length, static_cast<int>(std::wcslen(c.text)));
  }
}

TEST(PosixText, IntervalIsCutToItsBuffer) {
  wchar_t buffer[16];
  for (wchar_t& ch : buffer) ch = L'#';
  EXPECT_EQ(StrFromTimeIntervalW(buffer, 0, 3723000, 6), 0);
  EXPECT_EQ(buffer[0], L'#');
  EXPECT_EQ(StrFromTimeIntervalW(buffer, 1, 3723000, 6), 0);
  EXPECT_EQ(buffer[0], L'\0');
  EXPECT_EQ(StrFromTimeIntervalW(buffer, 8, 3723000, 6), 7);
  EXPECT_EQ(std::wstring(buffer, 8), std::wstring(L" 1 Std.\0", 8));
  EXPECT_EQ(buffer[8], L'#');
}

// Bytes that are no UTF-8 survive the way in and out exactly.
TEST(PosixText, UndecodableBytesRoundTripExactly) {
  struct Case {
    std::string bytes;
    std::wstring wide;
  };
  const Case cases[] = {
      {"a\xff", L"a\xdcff"},
      {"\xe4.txt", L"\xdce4.txt"},
      {"\xed\xa0\x80", L"\xdced\xdca0\xdc80"},  // an encoded surrogate
      {"\xc0\xaf", L"\xdcc0\xdcaf"},            // overlong
      {"\xf4\x90\x80\x80", L"\xdcf4\xdc90\xdc80\xdc80"},
      {"\xe2\x82", L"\xdce2\xdc82"},  // cut short
      {"\xe2\x82\xac\x80", L"\x20ac\xdc80"},
      {"\xf0\x9f\x98\x80", L"\U0001F600"},
      {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(posix::wideFromBytes(c.bytes), c.wide);
    std::string back;
    ASSERT_TRUE(posix::bytesFromWide(c.wide, back));
    EXPECT_EQ(back, c.bytes);
    // The code-page calls give the same for the default code pages; 65001 is UTF-8 alone.
    for (UINT cp : {CP_OEMCP, CP_ACP}) {
      wchar_t wide[16];
      const int n = MultiByteToWideChar(cp, 0, c.bytes.data(), static_cast<int>(c.bytes.size()), wide, 16);
      EXPECT_EQ(std::wstring(wide, static_cast<size_t>(n)), c.wide);
      char bytes[16];
      const int m =
          WideCharToMultiByte(cp, 0, c.wide.data(), static_cast<int>(c.wide.size()), bytes, 16, nullptr, nullptr);
      EXPECT_EQ(std::string(bytes, static_cast<size_t>(m)), c.bytes);
    }
  }
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes(random() % 24, '\0');
    for (char& b : bytes) b = static_cast<char>(random() % 4 == 0 ? random() % 128 : 128 + random() % 128);
    std::string back;
    ASSERT_TRUE(posix::bytesFromWide(posix::wideFromBytes(bytes), back));
    ASSERT_EQ(back, bytes);
  }
}

TEST(PosixText, CodePointsWithoutByteFormAreRefusedOrReplaced) {
  for (const std::wstring& wide :
       {std::wstring(L"a\xd800"), std::wstring(L"\xdc7f"), std::wstring(L"\xdd00"),
        std::wstring(1, static_cast<wchar_t>(0x110000)), std::wstring(1, L'\0') + L"\xdfff"}) {
    std::string out = "stale";
    EXPECT_FALSE(posix::bytesFromWide(wide, out));
    EXPECT_TRUE(out.empty());
    char bytes[16];
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), bytes, 16, nullptr, nullptr);
    const std::string text(bytes, static_cast<size_t>(n));
    EXPECT_NE(text.find("\xef\xbf\xbd"), std::string::npos) << testing::PrintToString(text);
  }
  std::string out;
  EXPECT_TRUE(posix::bytesFromWide(std::wstring(L"\xdc80\xdcff"), out));
  EXPECT_EQ(out, "\x80\xff");
}

struct IconvCase {
  UINT codePage;
  std::wstring wide;
  std::string bytes;
  bool usedDefault;
};

TEST(PosixText, IconvCodePagesWithQuestionMarkForWhatTheyLack) {
  const IconvCase cases[] = {
      {437, L"a\xe4\x20ac\x3b1\x3c0", "a\x84?\xe0\xe3", true},
      {850, L"\xe4\xc4", "\x84\x8e", false},
      {1252, L"a\xe4\x20ac", "a\xe4\x80", false},
      {1252, L"\x3b1\x101", "??", true},  // no best fit: a lost letter stays visible
      {1252, L"\xdce4", "?", true},       // an escaped byte is no character of any code page
      {1250, L"\x17e\x165", "\x9e\x9d", false},
  };
  for (const IconvCase& c : cases) {
    char bytes[32];
    BOOL used = 7;
    const int n = WideCharToMultiByte(c.codePage, 0, c.wide.c_str(), -1, bytes, 32, nullptr, &used);
    ASSERT_GT(n, 0) << c.codePage;
    EXPECT_EQ(std::string(bytes, static_cast<size_t>(n)), c.bytes + '\0') << c.codePage;
    EXPECT_EQ(used != FALSE, c.usedDefault) << c.codePage;
    if (!c.usedDefault) {
      wchar_t wide[32];
      const int m = MultiByteToWideChar(c.codePage, 0, bytes, n, wide, 32);
      EXPECT_EQ(std::wstring(wide, static_cast<size_t>(m)), c.wide + L'\0') << c.codePage;
    }
  }
  char bytes[8];
  EXPECT_EQ(WideCharToMultiByte(1252, 0, L"\x3b1", -1, bytes, 8, "*", nullptr), 2);
  EXPECT_EQ(bytes[0], '*');
  wchar_t wide[8];
  EXPECT_EQ(MultiByteToWideChar(437, 0, "a\x84\x8e", -1, wide, 8), 4);
  EXPECT_EQ(std::wstring(wide, 3), L"a\xe4\xc4");
  // A size query and an exact fit agree; a short buffer keeps its contents.
  EXPECT_EQ(WideCharToMultiByte(437, 0, L"\xe4\xe4\xe4", -1, nullptr, 0, nullptr, nullptr), 4);
  std::memset(bytes, '#', sizeof bytes);
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(437, 0, L"\xe4\xe4\xe4", -1, bytes, 3, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(bytes, 8), "########");
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(99999, 0, "a", -1, wide, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(PosixText, LongConversionsRunThroughIconvInPieces) {
  std::wstring wide;
  for (int i = 0; i < 5000; ++i) wide += (i % 7 == 0) ? L'\x3b1' : static_cast<wchar_t>(L'a' + i % 26);
  std::vector<char> bytes(wide.size() + 1);
  const int n =
      WideCharToMultiByte(1252, 0, wide.c_str(), -1, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr);
  ASSERT_EQ(n, static_cast<int>(bytes.size()));
  std::vector<wchar_t> back(bytes.size());
  ASSERT_EQ(MultiByteToWideChar(1252, 0, bytes.data(), n, back.data(), static_cast<int>(back.size())), n);
  for (size_t i = 0; i < wide.size(); ++i) ASSERT_EQ(back[i], wide[i] == L'\x3b1' ? L'?' : wide[i]) << i;
}

// A formatter's output into every smaller buffer is the start of its
// output into a large one, and nothing lands outside the buffer.
void checkEveryCut(const std::wstring& label, const std::function<int(LPWSTR, int)>& run) {
  std::vector<wchar_t> large(8192, L'#');
  const int fullResult = run(large.data(), static_cast<int>(large.size()));
  ASSERT_GE(fullResult, 0) << testing::PrintToString(label);
  const std::wstring full(large.data(), static_cast<size_t>(fullResult));
  for (int size = 0; size <= fullResult + 2; ++size) {
    // Exactly the size, so that the sanitiser sees any write beyond it.
    std::vector<wchar_t> buffer(static_cast<size_t>(size), L'#');
    const int result = run(size == 0 ? nullptr : buffer.data(), size);
    if (size == 0) {
      ASSERT_EQ(result, -1);
      continue;
    }
    const size_t kept = static_cast<size_t>(size - 1) < full.size() ? static_cast<size_t>(size - 1) : full.size();
    ASSERT_EQ(result, kept == static_cast<size_t>(size - 1) ? -1 : fullResult) << testing::PrintToString(label);
    ASSERT_EQ(buffer[kept], L'\0') << testing::PrintToString(label) << " size " << size;
    // Padding in front of a field may give way to its text; without a width
    // the cut text is the start of the whole one.
    if (label.find_first_of(L"0123456789") == std::wstring::npos) {
      ASSERT_EQ(std::wstring(buffer.data(), kept), full.substr(0, kept)) << testing::PrintToString(label);
    }
  }
}

// What the program never asks of the formatter is refused whole, at every
// size: -1, an empty text and ERROR_INVALID_PARAMETER; nothing is read.
void checkRefused(const std::wstring& format) {
  for (int size = 1; size <= 8; ++size) {
    std::vector<wchar_t> buffer(static_cast<size_t>(size), L'#');
    SetLastError(0);
    ASSERT_EQ(wnsprintfW(buffer.data(), size, format.c_str(), L"x", L"y"), -1) << testing::PrintToString(format);
    ASSERT_EQ(buffer[0], L'\0') << testing::PrintToString(format);
    ASSERT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << testing::PrintToString(format);
  }
}

TEST(PosixText, FormatterCutsLongTextsAndRefusesHostileFormats) {
  const std::wstring longText(3000, L'x');
  checkEveryCut(L"plain", [&](LPWSTR b, int n) { return wnsprintfW(b, n, longText.c_str()); });
  checkEveryCut(L"%s", [&](LPWSTR b, int n) { return wnsprintfW(b, n, L"%s|%s", longText.c_str(), L"end"); });
  checkEveryCut(L"%d%c", [&](LPWSTR b, int n) { return wnsprintfW(b, n, L"%s%d%c%d", L"ab", INT_MIN, L'z', 77); });
  const LPCWSTR hostile[] = {L"%",      L"%%%",        L"%-",   L"%0",           L"%#",           L"%.",
                             L"%-#0.9", L"abc%\x1234", L"%I6",  L"%I3",          L"%l",           L"%h",
                             L"%5%5%5", L"%*.*",       L"100%", L"%-99999%",     L"%.%.",         L"%ll%w",
                             L"%%",     L"%s%",        L"%.3s", L"%2147483647s", L"%99999999999", L"%x%s"};
  for (LPCWSTR format : hostile) checkRefused(format);
  wchar_t small[16];
  EXPECT_EQ(wnsprintfW(small, 16, nullptr), 0);
  EXPECT_STREQ(small, L"");
}

TEST(PosixText, FormatterSurvivesRandomFormats) {
  // Pieces of what the program uses, strings alone, so that every format
  // reads only what it is given; then one piece of what it does not.
  const LPCWSTR pieces[] = {L"%s", L"-", L"0", L"9", L".", L"#", L"l", L"h", L"I64", L"q", L" ", L"\xe4"};
  const LPCWSTR beyond[] = {L"%", L"%%", L"%-7s", L"%.2s", L"%020s", L"%ls", L"%5.1s", L"%x", L"%i"};
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round) {
    std::wstring format;
    int conversions = 0;
    while (format.size() < 40) {
      const LPCWSTR piece = pieces[random() % (sizeof pieces / sizeof pieces[0])];
      if (piece[0] == L'%' && ++conversions > 6) continue;
      format += piece;
    }
    const LPCWSTR a = L"alpha", z = L"";
    checkEveryCut(format, [&](LPWSTR b, int n) { return wnsprintfW(b, n, format.c_str(), a, z, a, a, z, a); });
    format.insert(random() % (format.size() + 1), beyond[random() % (sizeof beyond / sizeof beyond[0])]);
    checkRefused(format);
  }
}

// The rules of the platform's wildcards spelled out plainly, as a check on
// the fast matcher: each pattern tried against every split of the text.
bool slowMatch(const std::wstring& text, size_t t, const std::wstring& pattern, size_t p) {
  if (p == pattern.size()) return t == text.size();
  if (pattern[p] == L'*') {
    for (size_t k = t; k <= text.size(); ++k) {
      if (slowMatch(text, k, pattern, p + 1)) return true;
    }
    return false;
  }
  if (t == text.size()) return false;
  if (pattern[p] != L'?' && posix::foldCase(pattern[p]) != posix::foldCase(text[t])) return false;
  return slowMatch(text, t + 1, pattern, p + 1);
}

bool slowMatchList(const std::wstring& text, const std::wstring& patterns) {
  if (patterns == L"*.*") return true;
  size_t start = 0;
  while (start <= patterns.size()) {
    size_t end = patterns.find(L';', start);
    if (end == std::wstring::npos) end = patterns.size();
    std::wstring pattern = patterns.substr(start, end - start);
    pattern.erase(
        0, pattern.find_first_not_of(L' ') == std::wstring::npos ? pattern.size() : pattern.find_first_not_of(L' '));
    if (!pattern.empty() && slowMatch(text, 0, pattern, 0)) return true;
    start = end + 1;
  }
  return false;
}

TEST(PosixText, PathMatchSpecAgreesWithThePlainRules) {
  std::mt19937 random(5);
  const wchar_t textChars[] = L"aAb./\\ ";
  const wchar_t patternChars[] = L"aBb*?*.;  \\";
  for (int round = 0; round < 20000; ++round) {
    std::wstring text(random() % 8, L'a'), patterns(random() % 9, L'a');
    for (wchar_t& c : text) c = textChars[random() % (sizeof textChars / sizeof(wchar_t) - 1)];
    for (wchar_t& c : patterns) c = patternChars[random() % (sizeof patternChars / sizeof(wchar_t) - 1)];
    ASSERT_EQ(PathMatchSpecW(text.c_str(), patterns.c_str()) != FALSE, slowMatchList(text, patterns))
        << testing::PrintToString(text) << " vs " << testing::PrintToString(patterns);
    const PlatformPathSpec read = platformReadPathSpec(patterns.c_str());
    ASSERT_EQ(platformPathMatchesSpec(read, text.c_str(), static_cast<int>(text.size())),
              PathMatchSpecW(text.c_str(), patterns.c_str()) != FALSE)
        << testing::PrintToString(text) << " vs " << testing::PrintToString(patterns) << " read once";
  }
}

TEST(PosixText, PathMatchSpecStaysFastOnHostilePatterns) {
  const std::wstring text(20000, L'a');
  std::wstring patterns;
  for (int i = 0; i < 200; ++i) patterns += L"*a";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(PathMatchSpecW(text.c_str(), (patterns + L"*b").c_str()));
  EXPECT_TRUE(PathMatchSpecW(text.c_str(), (patterns + L"*").c_str()));
  EXPECT_FALSE(PathMatchSpecW((text + L"c").c_str(), (patterns + L"?b;" + patterns + L"b").c_str()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // Patterns that end in the middle of something.
  for (const LPCWSTR s : {L"*", L";", L"; ;", L"*;", L"?;", L"a;", L"*.", L"[", L" ", L"\\"}) {
    EXPECT_EQ(PathMatchSpecW(L"a", s) != FALSE, slowMatchList(L"a", s)) << testing::PrintToString(std::wstring(s));
  }
  EXPECT_FALSE(PathMatchSpecW(nullptr, L"*"));
  EXPECT_FALSE(PathMatchSpecW(L"a", nullptr));
}

}  // namespace
