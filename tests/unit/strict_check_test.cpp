#include "settings/strict_check.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "platform_own.h"

namespace {

// The packer "missing" is found nowhere; every other one is.
bool stubLookup(LPCWSTR commandTemplate, DWORD& error) {
  if (std::wcsncmp(commandTemplate, L"missing", 7) == 0) {
    error = 2;
    return false;
  }
  return true;
}

struct StrictCase {
  const wchar_t* line;
  StrictOutcome outcome;
  const wchar_t* text;  // for a refusal: its whole line
};

const StrictCase strictCases[] = {
    {L"tagesbund-once", StrictOutcome::usage, L""},
    {L"tagesbund-once c=1 x=1 d=yyMM y=65001 w=CRLF sh pack $2 $1", StrictOutcome::run, L""},
    {L"tagesbund-once d='Tag 'yyMMdd z=ggyyyy'-'M'-'d w=LFCR y=0 c=0 tar -rf $2.tar", StrictOutcome::run, L""},
    // Quotes are the picture's: '' inside them is a quote, an open one runs to the end.
    {L"tagesbund-once d=yy'it''s a'MM z='open ended tar", StrictOutcome::run, L""},
    // Words after the packer's first are the packer's, whatever they look like.
    {L"tagesbund-once pkzip q=1 x=yes -h", StrictOutcome::run, L""},
    // A word that is no option (its second character is no "=") starts the packer, "=" or not.
    {L"tagesbund-once c=1 FOO=bar pack $1", StrictOutcome::run, L""},
    {L"tagesbund-once --help", StrictOutcome::help, L""},
    {L"tagesbund-once c=1 -h", StrictOutcome::help, L""},
    {L"tagesbund-once --version", StrictOutcome::version, L""},
    {L"tagesbund-once c=1 x=1", StrictOutcome::refused,
     L"tagesbund-once: kein Packer angegeben (nach den Optionen folgt die Kommandozeile des Packers)\n"},
    {L"tagesbund-once q=1 tar", StrictOutcome::refused,
     L"tagesbund-once: unbekannte Option »q=1« (Optionen: c d e j k n p u w x y z, klein geschrieben)\n"},
    {L"tagesbund-once c=1 X=1 tar", StrictOutcome::refused,
     L"tagesbund-once: unbekannte Option »X=1« (Optionen: c d e j k n p u w x y z, klein geschrieben)\n"},
    {L"tagesbund-once x=yes tar", StrictOutcome::refused, L"tagesbund-once: »x=yes«: ein Schalter ist 0 oder 1\n"},
    {L"tagesbund-once c=2 tar", StrictOutcome::refused, L"tagesbund-once: »c=2«: ein Schalter ist 0 oder 1\n"},
    {L"tagesbund-once j= tar", StrictOutcome::refused, L"tagesbund-once: »j=«: ein Schalter ist 0 oder 1\n"},
    // A tab does not part two words: this is one value.
    {L"tagesbund-once k=1\tu=1 tar", StrictOutcome::refused, L"tagesbund-once: »k=1?u=1«: ein Schalter ist 0 oder 1\n"},
    {L"tagesbund-once d=yyyymmdd tar", StrictOutcome::refused,
     L"tagesbund-once: »d=yyyymmdd«: »m« ist kein Buchstabe eines Datumsbilds (d, M, y, g; anderer Text in '…')\n"},
    {L"tagesbund-once z=DDMMYY tar", StrictOutcome::refused,
     L"tagesbund-once: »z=DDMMYY«: »D« ist kein Buchstabe eines Datumsbilds (d, M, y, g; anderer Text in '…')\n"},
    {L"tagesbund-once d=foo tar", StrictOutcome::refused,
     L"tagesbund-once: »d=foo«: »f« ist kein Buchstabe eines Datumsbilds (d, M, y, g; anderer Text in '…')\n"},
    {L"tagesbund-once y=12345 tar", StrictOutcome::refused,
     L"tagesbund-once: »y=12345«: keine Codeseite dieses Systems\n"},
    {L"tagesbund-once y=utf8 tar", StrictOutcome::refused,
     L"tagesbund-once: »y=utf8«: keine Codeseite dieses Systems\n"},
    {L"tagesbund-once w=crlf tar", StrictOutcome::refused,
     L"tagesbund-once: »w=crlf«: Zeilentrenner sind CRLF, CR, LF oder LFCR, in Großbuchstaben\n"},
    {L"tagesbund-once w=CRCR tar", StrictOutcome::refused,
     L"tagesbund-once: »w=CRCR«: Zeilentrenner sind CRLF, CR, LF oder LFCR, in Großbuchstaben\n"},
    {L"tagesbund-once c=1 missing-packer $1", StrictOutcome::refused,
     L"tagesbund-once: Packer »missing-packer« nicht gefunden, Fehlerkode 2\n"},
};

TEST(StrictCheck, RefusesWhatThePassCouldNotRunAsMeant) {
  for (const StrictCase& c : strictCases) {
    SCOPED_TRACE(testing::Message() << std::string(c.line, c.line + std::wcslen(c.line)).c_str());
    const std::wstring before = c.line;
    const StrictVerdict verdict = strictCheck(c.line, stubLookup);
    EXPECT_EQ(verdict.outcome, c.outcome);
    EXPECT_EQ(std::wstring(verdict.line), std::wstring(c.text));
    EXPECT_EQ(std::wstring(c.line), before);
  }
}

// The real lookup, on a program every system of ours has and on one none has.
TEST(StrictCheck, PackerIsLookedUpAsTheStartLooksItUp) {
  DWORD error = 0;
#if defined(_WIN32)
  EXPECT_TRUE(platformFindPacker(L"cmd /c exit 0", error));
#else
  EXPECT_TRUE(platformFindPacker(L"sh", error));
  EXPECT_FALSE(platformFindPacker(L"/", error));
  EXPECT_EQ(error, static_cast<DWORD>(EACCES));
#endif
  EXPECT_FALSE(platformFindPacker(L"tagesbund-no-such-packer", error));
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
}

}  // namespace
