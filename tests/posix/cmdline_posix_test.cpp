// Joining argv into one command line, and the way back.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "internal.h"

namespace {

std::wstring join(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return posix::joinArguments(static_cast<int>(argv.size()), argv.data());
}

struct JoinCase {
  std::vector<std::string> args;
  const wchar_t* line;
};

TEST(JoinArguments, QuotesOnlyWhereTheSplitNeedsIt) {
  const JoinCase cases[] = {
      {{"tagesbund", "c=1", "tar", "-cf", "x.tar"}, L"tagesbund c=1 tar -cf x.tar"},
      {{"/opt/my tools/tb", "a"}, L"\"/opt/my tools/tb\" a"},
      {{"tb", "my $2.tar", "", "a\tb"}, L"tb \"my $2.tar\" \"\" \"a\tb\""},
      {{"tb", "say \"hi\"", "a\\b", "a\\\"b", "end\\ x\\"},
       L"tb \"say \\\"hi\\\"\" a\\b \"a\\\\\\\"b\" \"end\\ x\\\\\""},
      // An option keeps its letter and "=" in front of the quotes.
      {{"tb", "d=yy MM", "e=", "x=\"", "=a b"}, L"tb d=\"yy MM\" e= x=\"\\\"\" \"=a b\""},
      {{"tb", "\"=a b"}, L"tb \"\\\"=a b\""},
      {{"tb", "\xc3\xa4 \xe2\x82\xac"}, L"tb \"\u00e4 \u20ac\""},
  };
  for (const JoinCase& c : cases) EXPECT_EQ(join(c.args), c.line);
}

TEST(JoinArguments, KeepsBytesThatAreNotUtf8) {
  const std::wstring line = join({"tb", "a\xff b"});
  std::vector<std::wstring> words = posix::splitCommandLine(line.c_str());
  ASSERT_EQ(words.size(), 2u);
  std::string bytes;
  ASSERT_TRUE(posix::bytesFromWide(words[1], bytes));
  EXPECT_EQ(bytes, "a\xff b");
}

// Whatever the shell passed comes back word for word after the split.
TEST(JoinArguments, SplitGivesBackEveryArgument) {
  static const char* const kPieces[] = {
      "a", "b", " ", "\t", "\"", "\\", "\\\\", "=", "$1", "\xc3\xa4", "\xf0\x9f\x98\x80", "\xfe"};
  std::mt19937 random(20260322);
  std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> count(0, 6);
  std::uniform_int_distribution<int> length(0, 8);
  for (int round = 0; round < 5000; ++round) {
    std::vector<std::string> args{"tb"};
    const int n = count(random);
    for (int i = 0; i < n; ++i) {
      std::string arg;
      const int len = length(random);
      for (int k = 0; k < len; ++k) arg += kPieces[piece(random)];
      args.push_back(arg);
    }
    const std::wstring line = join(args);
    const std::vector<std::wstring> words = posix::splitCommandLine(line.c_str());
    ASSERT_EQ(words.size(), args.size()) << testing::PrintToString(line);
    for (size_t i = 0; i < args.size(); ++i) {
      std::string bytes;
      ASSERT_TRUE(posix::bytesFromWide(words[i], bytes));
      ASSERT_EQ(bytes, args[i]) << testing::PrintToString(line);
    }
  }
}

TEST(GetCommandLine, GivesAWritableCopyOfWhatWasSet) {
  posix::setCommandLine(L"tb c=1 x");
  LPWSTR line = GetCommandLineW();
  EXPECT_STREQ(line, L"tb c=1 x");
  line[6] = L'\0';
  EXPECT_STREQ(GetCommandLineW(), L"tb c=1");
  posix::setCommandLine(L"");
  EXPECT_STREQ(GetCommandLineW(), L"");
}

}  // namespace
