// The packer's command line from a template, for one job.
#include <cstdlib>
#include <cwchar>
#include <memory>

#include "collect/pass_record.h"
#include "collect/period_job.h"
#include "fuzz_input.h"
#include "jobs/expand.h"
#include "settings/settings.h"

namespace {

int daysIn(int month, int year) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// A key as the walk makes them: a year the system's times reach, a month or
// none, a day of that month or none (without a month, any day of a month).
PeriodKey keyFrom(const uint8_t* data) {
  PeriodKey key{};
  key.year = static_cast<WORD>(1601 + (data[2] << 8 | data[3]) % (30827 - 1601 + 1));
  key.month = static_cast<BYTE>(data[1] % 13);
  const int longest = key.month == 0 ? 31 : daysIn(key.month, key.year);
  key.day = static_cast<BYTE>(data[0] % (longest + 1));
  return key;
}

}  // namespace

// Input: four bytes of period key, then fields split at 0x00: template,
// list date picture, packer date picture, exclusion patterns, list
// directory, date text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  PeriodJob job{};
  job.key = keyFrom(data);
  const auto fields = fuzz::wideFields(data + 4, size - 4, 6);
  const std::wstring commandTemplate = fields[0].c_str();

  settings = Settings{};
  fuzz::copyInto(settings.listDatePicture, fields[1]);
  fuzz::copyInto(settings.packerDatePicture, fields[2]);
  fuzz::copyInto(settings.excludeSpec, fields[3]);
  deriveSettings();
  fuzz::copyInto(pass.listDirectory, fields[4]);
  fuzz::copyInto(job.dateText, fields[5]);

  // Exactly the command buffer, so that a write past it is caught.
  auto buffer = std::make_unique<WCHAR[]>(kCommandBufferSize);
  auto withoutList = std::make_unique<WCHAR[]>(kCommandBufferSize);
  expandCommand(commandTemplate.c_str(), &job, buffer.get(), withoutList.get());
  if (wmemchr(buffer.get(), 0, kCommandBufferSize) == nullptr) std::abort();
  // The line without its list paths is the line less some of its text.
  if (wcslen(withoutList.get()) > wcslen(buffer.get())) std::abort();
  // A template without "$" comes out as it went in, cut to the buffer.
  if (commandTemplate.find(L'$') == std::wstring::npos &&
      commandTemplate.substr(0, kCommandBufferSize - 1).compare(buffer.get()) != 0) {
    std::abort();
  }
  return 0;
}
