// Names that list readers take apart differently are left out whole.
#include <gtest/gtest.h>

#include <cwchar>
#include <iterator>
#include <random>
#include <set>
#include <string>

#include "capture.h"
#include "collect/list_line.h"
#include "collect/period_job.h"
#include "collect_fixture.h"
#include "settings/settings.h"
#include "texts.h"

namespace fs = std::filesystem;

namespace {

class ListRules : public CollectFixture {};

bool listed(const wchar_t* path) {
  ListLine line;
  return encodeListLine(path, static_cast<int>(std::wcslen(path)), line);
}

// Files of one directory follow each other; a name after a good one is judged on its own.
TEST_F(ListRules, NamesAfterAGoodOneOfTheSameDirectory) {
  const struct {
    const wchar_t* path;
    bool listed;
  } sequence[] = {
      {L"dir/sub/ok.txt", true}, {L"dir/sub/ bad", false}, {L"dir/sub/ok2", true},   {L"dir/sub/\"q", false},
      {L"dir/sub/x/y", true},    {L"dir/sub/x /y", false}, {L"dir/sub/x/ y", false}, {L"-x", true},
      {L"dir/sub/late ", false}, {L"dir/sub", true},       {L"dir/sub/fine", true},
  };
  for (const auto& c : sequence) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.path)));
    EXPECT_EQ(listed(c.path), c.listed);
  }
  settings.pathSeparator = L'x';
  deriveSettings();
  EXPECT_TRUE(listed(L"dir/sub/ok.txt"));
  EXPECT_FALSE(listed(L"dir/sub/ax b"));  // x now parts names, so a name begins with a blank
}

// The scan runs to the terminator: a length given that does not end there names nothing.
TEST_F(ListRules, GivenLengthMustEndAtTheTerminator) {
  ListLine line;
  EXPECT_FALSE(encodeListLine(L"dir/abc", 3, line));
  EXPECT_FALSE(encodeListLine(L"dir/abc", -1, line));
  ASSERT_TRUE(encodeListLine(L"dir/abc", 7, line));
  EXPECT_EQ(std::string(line.bytes, 7), "dir/abc");
}

// A name whose ASCII bytes the listing gives is judged and written as its characters are.
TEST_F(ListRules, AsciiBytesOfTheNameReadAsItsCharacters) {
  std::mt19937 random(22);
  const wchar_t kinds[] = {L'a', L'Z', L'0', L'.', L'#', L'~', L'!', L' ', L'"', L'/', L'\\', L'-', L'|', 0x7F, 0x1F};
  for (const WCHAR joiner : {L'/', L'|', L'#', L'~', static_cast<WCHAR>(0x2192)}) {
    settings.pathSeparator = joiner;
    deriveSettings();
    for (int round = 0; round < 4000; ++round) {
      std::wstring name(1 + random() % 30, L'a');
      for (wchar_t& c : name) {
        c = random() % 3 == 0 ? kinds[random() % std::size(kinds)] : static_cast<wchar_t>(L'a' + random() % 26);
      }
      const std::wstring path = (round % 3 == 0 ? L"" : round % 3 == 1 ? L"dir/" : L"-d/e/") + name;
      const std::string bytes(name.begin(), name.end());
      ListLine plainLine;
      ListLine fastLine;
      const int length = static_cast<int>(path.size());
      const bool plain = encodeListLine(path.c_str(), length, plainLine);
      const bool fast = encodeListLine(path.c_str(), length, fastLine, bytes.c_str(), static_cast<int>(name.size()));
      ASSERT_EQ(fast, plain) << testing::PrintToString(path) << " joiner " << static_cast<int>(joiner);
      if (!plain) continue;
      ASSERT_EQ(std::string(fastLine.bytes, static_cast<size_t>(fastLine.length)),
                std::string(plainLine.bytes, static_cast<size_t>(plainLine.length)))
          << testing::PrintToString(path);
    }
  }
}

TEST_F(ListRules, NamesEveryReaderTakesAlike) {
  // Where a backslash is a separator it only parts names.
  const bool backslashParts = platformIsDirectorySeparator(L'\\');
  const struct {
    const wchar_t* path;
    bool listed;
  } cases[] = {
      {L"a b.txt", true},
      {L"sub/a b/c d", true},
      {L"\u00a0nb", true},  // only the plain blank is trimmed
      {L" a", false},
      {L"a ", false},
      {L"sub/ a", false},
      {L"sub /a", false},
      {L"sub/a /b", false},
      {L" ", false},
      {L"\"q\"", false},
      {L"a\"b", false},
      {L"sub/\"q", false},
      {L"a\\tb", backslashParts},
      {L"sub\\x", backslashParts},
      {L"-x", true},
      {L"-C sub", true},
      {L"sub/-x", true},
      {L"-d/x", false},
      {L"--remove-files/x", false},
      // Wildcards at most bring other files into an archive; no reader loses these.
      {L"st*r?[ab]", true},
      {L"@a;#b", true},
      {L"'s'", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.path)));
    EXPECT_EQ(listed(c.path), c.listed);
  }
}

// The walk names such a file, leaves it out of every list, and deletion never sees it.
TEST_F(ListRules, LeftOutFileIsNamedAndStays) {
  settings.deleteOnSuccess = 1;
  tree.file(fs::path("-d") / "x", "dash dir", march22);
  tree.file("x", "plain", march22);
  ConsoleCapture console;
  walk();
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(jobs()[0]->fileCount, 1u);
  EXPECT_EQ(listLines(jobs()[0]), (std::multiset<std::string>{"x"}));
  EXPECT_EQ(console.all(), texts::leftOut(L"-d/x"));
  finish(jobs()[0], 0);
  EXPECT_TRUE(TempTree::exists(fs::path("-d") / "x"));
  EXPECT_FALSE(TempTree::exists("x"));
}

}  // namespace
