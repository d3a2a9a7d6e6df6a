// The program's command line from argv, the option parse over it and the way
// each argument reaches the packer.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "collect/pass_record.h"
#include "internal.h"
#include "jobs/expand.h"
#include "periods/date_text.h"
#include "settings/copy_text.h"
#include "settings/settings.h"
#include "settings_guard.h"

namespace {

std::wstring marked(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return posix::markedArguments(static_cast<int>(argv.size()), argv.data());
}

std::vector<std::string> bytesOf(const std::vector<std::wstring>& words) {
  std::vector<std::string> result;
  for (const std::wstring& word : words) {
    std::string bytes;
    EXPECT_TRUE(posix::bytesFromWide(word, bytes));
    result.push_back(bytes);
  }
  return result;
}

// Whatever the shell passed comes back word for word, empty words included.
TEST(MarkedArguments, SplitGivesBackEveryArgument) {
  static const char* const kPieces[] = {
      "a", "b", " ", "\t", "\"", "\\", "\\\\", "=", "$1", "\xc3\xa4", "\xf0\x9f\x98\x80", "\xfe", "\xed\xa0\x80"};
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
    const std::wstring line = marked(args);
    ASSERT_EQ(bytesOf(posix::splitMarked(line.c_str())), args) << testing::PrintToString(line);
  }
}

// From the shell's words to the packer's: the options as the shell passed
// them, then each later word one packer argument with its placeholders filled.
class ShellArguments : public testing::Test {
 protected:
  void SetUp() override {
    settings = Settings{};
    beginPass();
    copyText(pass.listDirectory, L"/tmp/my dir/kvp1.TMP");
  }
  void TearDown() override {
    beginPass();
    posix::setCommandLine(L"");
  }

  // The packer's words for the day 2026-03-22, empty when no tail was found.
  // Each line starts from the default settings.
  std::vector<std::string> packerWords(const std::vector<std::string>& args) {
    SetUp();
    posix::setCommandLine(marked(args));
    if (!parseCommandLine(GetCommandLineW())) return {};
    PeriodJob job{};
    job.key = PeriodKey{22, 3, 2026};
    formatListDate(job.key, job.dateText, kDateTextSize);
    WCHAR command[kCommandBufferSize];
    expandCommand(settings.commandTemplate, &job, command);
    return bytesOf(posix::splitMarked(command));
  }

  SettingsGuard settingsGuard;
};

TEST_F(ShellArguments, EachStaysOneWholeArgument) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> packer;
  };
  const Case cases[] = {
      {"a list directory with a blank",
       {"tb", "c=1", "tar", "-cf", "$2.tar", "-T", "$1"},
       {"tar", "-cf", "260322.tar", "-T", "/tmp/my dir/kvp1.TMP/260322"}},
      {"a date picture with a blank", {"tb", "d=yy MMdd", "zip", "$2.zip", "-@"}, {"zip", "26 0322.zip", "-@"}},
      {"patterns with a blank",
       {"tb", "e=*.log *.tmp", "7za", "u", "x.7z", "-x!$5"},
       {"7za", "u", "x.7z", "-x!*.log *.tmp"}},
      {"blanks, quotes and backslashes of the packer's own",
       {"tb", "sh", "-c", "echo \"$2\" \\\"a b\\\\", ""},
       {"sh", "-c", "echo \"260322\" \\\"a b\\\\", ""}},
      {"a quote in an option", {"tb", "e=a\"b", "7za", "a", "$2.7z"}, {"7za", "a", "260322.7z"}},
      {"a quote in a picture", {"tb", "d=yy\"MMdd", "tar", "-cf", "$2.tar", "."}, {"tar", "-cf", "26\"0322.tar", "."}},
      {"a trailing backslash", {"tb", "e=*.log *.tmp\\", "zip", "$5"}, {"zip", "*.log *.tmp\\"}},
      {"options only", {"tb", "c=1", "d=yy MM"}, {}},
      {"an empty last argument after an option", {"tb", "d=yyMM", ""}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(packerWords(c.args), c.packer);
  }
}

TEST_F(ShellArguments, OptionValuesAreTheShellsWords) {
  packerWords({"tb", "e=*.log *.tmp\\", "d=yy\"MMdd", "z=dd MM", "c=1", "x=1", "echo"});
  EXPECT_STREQ(settings.excludeSpec, L"*.log *.tmp\\");
  EXPECT_STREQ(settings.listDatePicture, L"yy\"MMdd");
  EXPECT_STREQ(settings.packerDatePicture, L"dd MM");
  EXPECT_EQ(settings.probeOpen, 1);
  EXPECT_EQ(settings.deleteOnSuccess, 1);
  EXPECT_STREQ(settings.commandTemplate, L"echo");

  packerWords({"tb", "d=yyMM", ""});
  EXPECT_STREQ(settings.listDatePicture, L"yyMM");
  // The parse's own rules still hold: a value is trimmed, parsing ends at the packer.
  packerWords({"tb", "d=\"yy \"", "tar", "c=1"});
  EXPECT_STREQ(settings.listDatePicture, L"yy");
  EXPECT_EQ(settings.probeOpen, 0);
  EXPECT_EQ(settings.lineSeparator[0], L'\n');
  EXPECT_EQ(settings.pathSeparator, L'/');
}

TEST_F(ShellArguments, TheNameAloneHasNoTail) {
  posix::setCommandLine(marked({"/opt/my tools/tb"}));
  EXPECT_FALSE(parseCommandLine(GetCommandLineW()));
  posix::setCommandLine(marked({"/opt/my tools/tb", "c=1", "echo"}));
  ASSERT_TRUE(parseCommandLine(GetCommandLineW()));
  EXPECT_STREQ(settings.commandTemplate, L"echo");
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
