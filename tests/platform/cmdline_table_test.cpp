// How Windows splits a command line into words, which the Windows program's
// packer lines rely on; our layer splits its lines at their marks alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform_support.h"

namespace {

struct SplitCase {
  const wchar_t* line;
  std::vector<std::wstring> words;
};

class CommandLineSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(CommandLineSplit, GivesTheWordsOfTheSystem) {
  if (kOurLayer) GTEST_SKIP() << "our layer's lines are marked";
  const SplitCase& c = GetParam();
  EXPECT_EQ(splitForTest(c.line), c.words) << "line: " << testing::PrintToString(std::wstring(c.line));
}

const SplitCase kCases[] = {
    // Blanks and tabs separate; runs of them count once; trailing ones add nothing.
    {L"prog a b", {L"prog", L"a", L"b"}},
    {L"prog  a   b  ", {L"prog", L"a", L"b"}},
    {L"prog\ta\tb", {L"prog", L"a", L"b"}},
    {L"prog \"a\tb\"", {L"prog", L"a\tb"}},
    // The program's name: quotes group it, backslashes are plain, and a
    // closing quote ends it even without a blank.
    {L"\"C:\\Program Files\\x.exe\" a", {L"C:\\Program Files\\x.exe", L"a"}},
    {L"C:\\x\\\"y z a", {L"C:\\x\\\"y", L"z", L"a"}},
    {L"pr\"og a\" b", {L"pr\"og", L"a b"}},
    {L"\"a\"b c d", {L"a", L"b", L"c", L"d"}},
    {L"\"pr\"og\" a b", {L"pr", L"og a b"}},
    {L"\"prog", {L"prog"}},
    {L" prog a", {L"", L"prog", L"a"}},
    // Quotes group and vanish, also in the middle of a word.
    {L"prog a\" b\"c d", {L"prog", L"a bc", L"d"}},
    {L"prog a\"\"b c", {L"prog", L"ab", L"c"}},
    {L"prog \"\"a b", {L"prog", L"a", L"b"}},
    {L"prog a\" b", {L"prog", L"a b"}},
    // An empty word needs quotes; an unclosed quote at the end makes one too.
    {L"prog \"\"", {L"prog", L""}},
    {L"prog \"\" x", {L"prog", L"", L"x"}},
    {L"prog \"", {L"prog", L""}},
    // A doubled quote inside quotes stands for one quote and ends the quoting.
    {L"prog \"a\"\"b c\" d", {L"prog", L"a\"b", L"c d"}},
    {L"prog \"a\"\"\"b c\" d", {L"prog", L"a\"b c", L"d"}},
    {L"prog \"\"\"\" x", {L"prog", L"\" x"}},
    {L"prog \"\"\"\"\"\" x", {L"prog", L"\"\"", L"x"}},
    // Backslashes: 2n before a quote give n and a quote that groups, 2n+1
    // give n and a literal quote, elsewhere they stand for themselves.
    {L"prog \\\\\\\"a", {L"prog", L"\\\"a"}},
    {L"prog \\\\\"a b\"", {L"prog", L"\\a b"}},
    {L"prog a\\\\b\\ c", {L"prog", L"a\\\\b\\", L"c"}},
    {L"prog a\\", {L"prog", L"a\\"}},
    {L"prog \"a\\\\\"", {L"prog", L"a\\"}},
    {L"prog \"a\\\" b\"", {L"prog", L"a\" b"}},
    {L"prog \"a\\\\\\\\\" b", {L"prog", L"a\\\\", L"b"}},
    // Option tokens keep their letter outside the quotes.
    {L"prog d=\"yy MM\" e=\"*.a;*.b\" tar", {L"prog", L"d=yy MM", L"e=*.a;*.b", L"tar"}},
    // Characters beyond ASCII pass as they are.
    {L"prog \"\u00e4 \u00f6\" \u20ac \U0001F600x", {L"prog", L"\u00e4 \u00f6", L"\u20ac", L"\U0001F600x"}},
};

INSTANTIATE_TEST_SUITE_P(Table, CommandLineSplit, testing::ValuesIn(kCases));

}  // namespace
