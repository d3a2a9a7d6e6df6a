#include "jobs/expand.h"

#include <gtest/gtest.h>

#include <string>

#include "driver_base/driver_state.h"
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
    copyText(listDirectoryPath, L"T" PLATFORM_DIR_SEPARATOR L"kvp1.TMP");
  }
  void TearDown() override { listDirectoryPath[0] = 0; }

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
      {L"zip $$3.zip $$4 -@", L"yyMM", &other, false},     // a dollar and a 3 or a 4, no placeholder
      {L"zip $$$3.zip -@", L"yyMM", &other, true},         // a dollar, then the placeholder
      {L"zip $x3$3", L"yyMM", &other, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::wstring(c.commandTemplate).c_str() << " "
                                    << std::wstring(c.packerPicture).c_str() << " " << int(c.with->key.day));
    copyText(settings.packerDatePicture, c.packerPicture);
    ArchiveDates mine{}, theirs{};
    archiveDatesOf(c.commandTemplate, &job, mine);
    archiveDatesOf(c.commandTemplate, c.with, theirs);
    EXPECT_EQ(shareAnArchive(mine, theirs), c.shared);
    EXPECT_EQ(shareAnArchive(theirs, mine), c.shared);
    if (c.shared) {
      EXPECT_TRUE(shareAnArchive(mine, mine));
    }
  }
}
