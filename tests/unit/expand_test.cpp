#include "jobs/expand.h"

#include <gtest/gtest.h>

#include <string>

#include "collect/pass_record.h"
#include "periods/date_text.h"
#include "settings/copy_text.h"
#include "settings/settings.h"
#include "settings_guard.h"

namespace {

class Expand : public testing::Test {
 protected:
  void SetUp() override {
    job = PeriodJob{};
    job.key = PeriodKey{22, 3, 2026};
    formatListDate(job.key, job.dateText, kDateTextSize);
    beginPass();
    copyText(pass.listDirectory, L"T" PLATFORM_DIR_SEPARATOR L"kvp1.TMP");
  }
  void TearDown() override { beginPass(); }

  std::wstring expand(const std::wstring& commandTemplate) {
    WCHAR buffer[kCommandBufferSize + 8];
    for (auto& c : buffer) c = L'#';
    expandCommand(commandTemplate.c_str(), &job, buffer);
    EXPECT_EQ(buffer[kCommandBufferSize], L'#') << "written beyond the command buffer";
    return buffer;
  }

  SettingsGuard settingsGuard;
  PeriodJob job{};
};

}  // namespace

TEST_F(Expand, Placeholders) {
  const std::wstring listFile = L"T" PLATFORM_DIR_SEPARATOR L"kvp1.TMP" PLATFORM_DIR_SEPARATOR L"260322";
  struct {
    const wchar_t* in;
    std::wstring out;
  } cases[] = {
      {L"", L""},
      {L"$$1", L"$1"},
      {L"$x $A $0 $6 $$$", L"$x $A $0 $6 $$"},
      {L"abc$", L"abc$"},
      {L"$5", L"*.zip;*.$$$"},
      {L"-t$3 -T$4 $2.zip", L"-t220326 -T230326 260322.zip"},
      {L"7za u $2.zip -i@$1", L"7za u 260322.zip -i@" + listFile},
      {L"\"$1\"", L"\"" + listFile + L"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::wstring(c.in).c_str());
    EXPECT_EQ(expand(c.in), c.out);
  }
}

TEST_F(Expand, TheLineNeverExceeds1023Characters) {
  const std::wstring a1100(1100, L'a');
  EXPECT_EQ(expand(a1100), a1100.substr(0, 1023));

  const std::wstring a1021(1021, L'a'), a1022(1022, L'a'), a1023(1023, L'a');
  EXPECT_EQ(expand(a1021 + L"$x"), a1021 + L"$x");
  EXPECT_EQ(expand(a1022 + L"$x"), a1022 + L"x");
  EXPECT_EQ(expand(a1023 + L"$x"), a1023);
  EXPECT_EQ(expand(a1022 + L"$"), a1022);
  EXPECT_EQ(expand(a1021 + L"$"), a1021 + L"$");
  EXPECT_EQ(expand(a1023 + L"$$"), a1023);
}

TEST_F(Expand, AnInsertionThatDoesNotFitAddsNothing) {
  const std::wstring a1020(1020, L'a');
  // Room of 4 for a six-character date: left out whole; plain characters still fill the line.
  EXPECT_EQ(expand(a1020 + L"$2bcdef"), a1020 + L"bcd");
  EXPECT_EQ(expand(a1020 + L"$3"), a1020);
  EXPECT_EQ(expand(std::wstring(1015, L'a') + L"$1"), std::wstring(1015, L'a'));
  EXPECT_EQ(expand(std::wstring(1013, L'a') + L"$5"), std::wstring(1013, L'a'));
  // The platform's bounded format counts a text that fills the room to the last place as cut.
  EXPECT_EQ(expand(std::wstring(1012, L'a') + L"$5"), std::wstring(1012, L'a'));
  EXPECT_EQ(expand(std::wstring(1011, L'a') + L"$5"), std::wstring(1011, L'a') + L"*.zip;*.$$$");
}

namespace {

// Whether the template gives `mine` and `theirs` one archive, asked both ways round.
bool shared(const wchar_t* commandTemplate, const PeriodJob& mine, const PeriodJob& theirs) {
  WCHAR command[kCommandBufferSize];
  ArchiveSigns a{}, b{};
  archiveSignsOf(commandTemplate, &mine, command, a);
  archiveSignsOf(commandTemplate, &theirs, command, b);
  const bool result = shareAnArchive(a, b);
  EXPECT_EQ(shareAnArchive(b, a), result);
  EXPECT_TRUE(shareAnArchive(a, a));
  return result;
}

}  // namespace

TEST_F(Expand, JobsShareAnArchiveWhenTheirThirdOrFourthPlaceholderAgrees) {
  PeriodJob other = job;
  other.key = PeriodKey{23, 3, 2026};
  PeriodJob lastOfMonth = job;
  lastOfMonth.key = PeriodKey{31, 3, 2026};
  PeriodJob nextMonth = job;
  nextMonth.key = PeriodKey{1, 4, 2026};
  struct {
    const wchar_t* commandTemplate;
    const wchar_t* packerPicture;
    const PeriodJob* with;
    bool shared;
  } cases[] = {
      {L"zip $3.zip -@", L"yyMM", &other, true},  // two days of one month into one archive
      {L"zip $3.zip -@", L"yyMM", &lastOfMonth, true},
      {L"zip $3.zip -@", L"yyMM", &nextMonth, false},
      {L"zip $3.zip -@", L"ddMMyy", &other, false},      // an archive per day
      {L"tar -rf $4.tar -T $1", L"yyMM", &other, true},  // the 22nd's and the 23rd's next day: one month
      {L"tar -rf $4.tar -T $1", L"yyMM", &lastOfMonth, false},
      {L"-t$3 -T$4 $2.zip", L"yyMM", &lastOfMonth, true},  // $3 agrees although $4 does not
      {L"zip $2.zip -@", L"yyMM", &other, false},          // neither placeholder
      {L"zip $$3.zip $$4 $2 -@", L"yyMM", &other, false},  // a dollar and a 3 or a 4, no placeholder
      {L"zip $$$3.zip $2 -@", L"yyMM", &other, true},      // a dollar, then the placeholder
      {L"zip $x3$3 $2", L"yyMM", &other, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::wstring(c.commandTemplate).c_str() << " "
                                    << std::wstring(c.packerPicture).c_str() << " " << int(c.with->key.day));
    copyText(settings.packerDatePicture, c.packerPicture);
    EXPECT_EQ(shared(c.commandTemplate, job, *c.with), c.shared);
  }
}

TEST_F(Expand, JobsShareAnArchiveWhenTheirLinesDifferOnlyInTheListPath) {
  PeriodJob other{};
  other.key = PeriodKey{23, 3, 2026};
  formatListDate(other.key, other.dateText, kDateTextSize);
  const std::wstring a1000(1000, L'a');
  const std::wstring longLine = a1000 + L"$1 $2";  // the list path fits, the date after it does not
  struct {
    std::wstring commandTemplate;
    bool shared;
  } cases[] = {
      {LR"(sh -c 'tar -rf "$0" --verbatim-files-from -T "$1"; [ $? -le 1 ]' /backup/all.tar '$1')", true},
      {L"tar -rf all.tar -T $1 $5", true},  // the exclusions are the same for every job
      {L"cp $1 $1.bak", true},              // every list path is left out
      {L"pack", true},                      // no list, no date: one line for all
      {L"tar -rf $$2.tar -T $1", true},     // a dollar and a 2, no placeholder
      {L"tar -rf $$$2.tar -T $1", false},
      {L"7za u $2.zip -i@$1", false},
      {L"sh -c 'tar -rf all.tar -T \"$0\"' $1 $2", false},  // a date anywhere keeps the jobs apart
      {longLine, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.commandTemplate.c_str());
    EXPECT_EQ(shared(c.commandTemplate.c_str(), job, other), c.shared);
  }
  // The line without its list path, as the packer gets it.
  WCHAR command[kCommandBufferSize];
  ArchiveSigns signs{};
  archiveSignsOf(L"a$1b$$1c$2", &job, command, signs);
  EXPECT_EQ(std::wstring(signs.lineWithoutList), L"ab$1c260322");
  archiveSignsOf(longLine.c_str(), &job, command, signs);
  EXPECT_EQ(std::wstring(command), a1000 + L"T" PLATFORM_DIR_SEPARATOR L"kvp1.TMP" PLATFORM_DIR_SEPARATOR L"260322 ");
  EXPECT_EQ(std::wstring(signs.lineWithoutList), a1000 + L" ");
}
