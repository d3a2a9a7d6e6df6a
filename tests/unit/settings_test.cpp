#include "settings/settings.h"

#include <gtest/gtest.h>

#include <string>

#include "capture.h"
#include "platform_win32.h"
#include "settings/copy_text.h"
#include "settings_guard.h"
#include "texts.h"

namespace {

// Each test starts from the default settings and leaves them as it found them.
class SettingsTest : public testing::Test {
 protected:
  SettingsGuard settingsGuard;
};
using ParseCommandLine = SettingsTest;
using Usage = SettingsTest;
using Report = SettingsTest;

struct Parsed {
  bool tail;
  std::wstring line;  // keeps the text commandTemplate points into
};

// Each line from the default settings.
Parsed parse(const std::wstring& commandLine) {
  settings = Settings{};
  Parsed parsed{false, commandLine};
  parsed.tail = parseCommandLine(parsed.line.data());
  return parsed;
}

struct ParseCase {
  const wchar_t* line;
  bool tail;
  const wchar_t* commandTemplate;
  void (*check)();
};

const ParseCase parseCases[] = {
    {L"tagesbund", false, L"", [] { EXPECT_STREQ(settings.excludeSpec, L"*.zip;*.$$$"); }},
    {L"tagesbund ", false, L"", nullptr},
    {L"\"C:\\Program Files\\tb.exe\"", false, L"", nullptr},
    {L"\"C:\\Program Files\\tb.exe\" c=1 7za u $2.zip", true, L"7za u $2.zip",
     [] { EXPECT_EQ(settings.probeOpen, 1); }},
    {L"tagesbund  ", true, L" ", [] { EXPECT_EQ(settings.listMode, 0); }},
    {L"tagesbund  c=1 x=1 zip", true, L" c=1 x=1 zip",
     [] {
       EXPECT_EQ(settings.probeOpen, 0);
       EXPECT_EQ(settings.deleteOnSuccess, 0);
     }},
    {L"tagesbund c=1  x=1 zip $1", true, L" x=1 zip $1",
     [] {
       EXPECT_EQ(settings.probeOpen, 1);
       EXPECT_EQ(settings.deleteOnSuccess, 0);
       EXPECT_EQ(settings.listMode, 1);
     }},
    {L"tagesbund c=1\tx=1 zip", true, L"zip",
     [] {
       EXPECT_EQ(settings.probeOpen, 1);
       EXPECT_EQ(settings.deleteOnSuccess, 0);
     }},
    {L"tagesbund c=1 x=1", true, L"",
     [] {
       EXPECT_EQ(settings.deleteOnSuccess, 1);
       EXPECT_EQ(settings.listMode, 0);
     }},
    {L"tagesbund d=\"yy MM\" zip", true, L"zip", [] { EXPECT_STREQ(settings.listDatePicture, L"yy MM"); }},
    {L"tagesbund d=\"yy MM zip $1", true, L"",
     [] {
       EXPECT_STREQ(settings.listDatePicture, L"yy MM zip $1");
       EXPECT_EQ(settings.listMode, 0);
     }},
    {L"tagesbund C=1 x=1 zip", true, L"zip",
     [] {
       EXPECT_EQ(settings.probeOpen, 0);
       EXPECT_EQ(settings.deleteOnSuccess, 1);
     }},
    {L"tagesbund 1=1 ?=x zip", true, L"zip", nullptr},
    {L"tagesbund c=2 j=-1 k=yes u= zip", true, L"zip",
     [] {
       EXPECT_EQ(settings.probeOpen, 1);
       EXPECT_EQ(settings.includeCurrentPeriod, 1);
       EXPECT_EQ(settings.keepListFiles, 0);
       EXPECT_EQ(settings.useUtc, 0);
     }},
    {L"tagesbund n=3 y=65001 zip", true, L"zip",
     [] {
       EXPECT_EQ(settings.maxDepth, 3);
       EXPECT_EQ(settings.listCodePage, 65001);
     }},
    {L"tagesbund n=-1 y=abc zip", true, L"zip",
     [] {
       EXPECT_EQ(settings.maxDepth, -1);
       EXPECT_EQ(settings.listCodePage, 0);
     }},
    {L"tagesbund p=ab zip", true, L"zip", [] { EXPECT_EQ(settings.pathSeparator, L'a'); }},
    {L"tagesbund p=\" \" zip", true, L"zip", [] { EXPECT_EQ(settings.pathSeparator, 0); }},
    {L"tagesbund d=12345678901234567890 z=abcdefghijklmnopqrst zip", true, L"zip",
     [] {
       EXPECT_STREQ(settings.listDatePicture, L"123456789012345");
       EXPECT_STREQ(settings.packerDatePicture, L"abcdefghijklmno");
     }},
    {L"tagesbund w=CRLF zip", true, L"zip", [] { EXPECT_STREQ(settings.lineSeparator, L"\r\n"); }},
    {L"tagesbund w=CR zip", true, L"zip", [] { EXPECT_STREQ(settings.lineSeparator, L"\r"); }},
    {L"tagesbund w=LF zip", true, L"zip", [] { EXPECT_STREQ(settings.lineSeparator, L"\n"); }},
    {L"tagesbund w=LFCR zip", true, L"zip", [] { EXPECT_STREQ(settings.lineSeparator, L"\n\r"); }},
    {L"tagesbund w= zip", true, L"zip", [] { EXPECT_STREQ(settings.lineSeparator, L"\n"); }},
    {L"tagesbund w=crlf zip", true, L"zip", [] { EXPECT_STREQ(settings.lineSeparator, L"\n"); }},
    {L"tagesbund w=C zip", true, L"zip", [] { EXPECT_STREQ(settings.lineSeparator, L"\r"); }},
    {L"tagesbund w=CRX zip", true, L"zip", [] { EXPECT_STREQ(settings.lineSeparator, L"\r"); }},
    {L"tagesbund w=CRLF p=\\ TAR -cf $2.tar -T $1", true, L"TAR -cf $2.tar -T $1",
     [] {
       EXPECT_STREQ(settings.lineSeparator, L"\n");
       EXPECT_EQ(settings.pathSeparator, L'/');
       EXPECT_EQ(settings.listMode, 1);
     }},
    {L"tagesbund w=CRLF p=\\ target $1", true, L"target $1",
     [] {
       EXPECT_STREQ(settings.lineSeparator, L"\n");
       EXPECT_EQ(settings.pathSeparator, L'/');
     }},
    {L"tagesbund w=CRLF p=\\ \"tar\" $1", true, L"\"tar\" $1",
     [] {
       EXPECT_STREQ(settings.lineSeparator, L"\r\n");
       EXPECT_EQ(settings.pathSeparator, L'\\');
     }},
    {L"tagesbund zip $$1", true, L"zip $$1", [] { EXPECT_EQ(settings.listMode, 1); }},
    {L"tagesbund pkzip c=1", true, L"pkzip c=1", [] { EXPECT_EQ(settings.probeOpen, 0); }},
    {L"tagesbund e=\"*.tmp;*.bak\" d=yyyyMM zip", true, L"zip",
     [] {
       EXPECT_STREQ(settings.excludeSpec, L"*.tmp;*.bak");
       EXPECT_STREQ(settings.listDatePicture, L"yyyyMM");
     }},
};

}  // namespace

TEST_F(ParseCommandLine, CasesOfTheTable) {
  for (const ParseCase& c : parseCases) {
    SCOPED_TRACE(testing::Message() << "line: " << std::wstring(c.line).c_str() << "|");
    Parsed parsed = parse(c.line);
    EXPECT_EQ(parsed.tail, c.tail);
    EXPECT_STREQ(settings.commandTemplate, c.commandTemplate);
    if (c.check != nullptr) c.check();
  }
}

TEST_F(ParseCommandLine, LongExclusionIsCutToItsField) {
  std::wstring value(300, L'x');
  Parsed parsed = parse(L"tagesbund e=" + value + L" zip");
  EXPECT_EQ(std::wstring(settings.excludeSpec), value.substr(0, 259));
}

TEST_F(ParseCommandLine, LaterOptionOverwritesEarlier) {
  Parsed parsed = parse(L"tagesbund c=1 c=0 d=yy d=MM zip");
  EXPECT_EQ(settings.probeOpen, 0);
  EXPECT_STREQ(settings.listDatePicture, L"MM");
}

namespace {

void useWindowsDefaults() {
  settings.pathSeparator = L'\\';
  copyText(settings.lineSeparator, L"\r\n");
}

}  // namespace

// Of the text's three parts, the options show the Windows defaults, the second
// opens as it should and the last ends with its example.
TEST_F(Usage, OptionsTextShowsTheWindowsDefaults) {
  useWindowsDefaults();
  ConsoleCapture capture;
  printUsage();
  ASSERT_EQ(capture.calls.size(), 3u);
  EXPECT_NE(capture.calls[0].find(L"  p=\\\t\tPfad-Trenner in Listendatei\n"), std::wstring::npos);
  EXPECT_NE(capture.calls[0].find(L"  w=CRLF\tZeilentrenner in Listendatei\n"), std::wstring::npos);
  EXPECT_NE(capture.calls[0].find(L"  e=*.zip;*.$$$\tDiese Dateien"), std::wstring::npos);
  EXPECT_EQ(capture.calls[1].rfind(L"Danach folgt", 0), 0u);
  const std::wstring last = L"»c=1 p=/ w=LF x=1 y=65001 7za u $2.zip -i@$1« (7-zip kann nicht selbst löschen)\n";
  EXPECT_EQ(capture.calls[2].substr(capture.calls[2].size() - last.size()), last);
}

TEST_F(Usage, LineSeparatorNames) {
  EXPECT_STREQ(lineSeparatorName(L"\r\n"), L"CRLF");
  EXPECT_STREQ(lineSeparatorName(L"\r\r"), L"CRLF");
  EXPECT_STREQ(lineSeparatorName(L"\r"), L"CR\t");
  EXPECT_STREQ(lineSeparatorName(L"\n"), L"LF\t");
  EXPECT_STREQ(lineSeparatorName(L"\n\r"), L"LF\t");
}

namespace {

std::vector<std::wstring> reportFor(const std::wstring& line, Parsed& keep) {
  keep = parse(line);
  ConsoleCapture capture;
  reportSettings();
  return capture.calls;
}

}  // namespace

TEST_F(Report, LinesDependOnTheTemplate) {
  Parsed keep;
  auto plain = reportFor(L"tagesbund zip -r x.zip .", keep);
  ASSERT_EQ(plain.size(), 6u);
  EXPECT_EQ(plain[0], texts::reportHead);
  EXPECT_EQ(plain[1], texts::listMode(0));
  EXPECT_EQ(plain[2], texts::listDatePicture(L"yyMMdd"));
  EXPECT_EQ(plain[3], texts::includeCurrent(0));
  EXPECT_EQ(plain[4], texts::useUtc(0));
  WCHAR here[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, here), 0u);
  EXPECT_EQ(plain[5], texts::currentDirectory(here));

  auto dated = reportFor(L"tagesbund pkzip -t$3 x.zip", keep);
  ASSERT_EQ(dated.size(), 7u);
  EXPECT_EQ(dated[5], texts::packerDatePicture(L"ddMMyy"));

  auto full = reportFor(L"tagesbund c=1 k=1 n=2 y=65001 w=CR p=\\ zip -t$3 $2.zip -@ $1", keep);
  ASSERT_EQ(full.size(), 14u);
  EXPECT_EQ(full[3], texts::probeOpen(1));
  EXPECT_EQ(full[4], texts::excluded(L"*.zip;*.$$$"));
  EXPECT_EQ(full[5], texts::keepLists(1));
  EXPECT_EQ(full[6], texts::pathSeparator(L'\\'));
  EXPECT_EQ(full[7], texts::lineSeparator(L"CR\t"));
  EXPECT_EQ(full[8], texts::codePage(65001));
  EXPECT_EQ(full[10], texts::maxDepth(2));
  EXPECT_EQ(full[12], texts::packerDatePicture(L"ddMMyy"));

  auto tar = reportFor(L"tagesbund p=\\ w=CRLF tar -cf $2.tar -T $1", keep);
  ASSERT_EQ(tar.size(), 13u);
  EXPECT_EQ(tar[6], texts::pathSeparator(L'/'));
  EXPECT_EQ(tar[7], texts::lineSeparator(L"LF\t"));
}
