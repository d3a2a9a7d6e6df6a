#include "collect/pass_record.h"

#include "collect/period_job.h"
#include "periods/period_key.h"
#include "platform_own.h"
#include "platform_win32.h"

PassRecord pass = {};

void beginPass() {
  freeJobList();
  const DWORD number = pass.number + 1;
  pass = PassRecord{};
  pass.number = number;
  pass.currentPeriod = keyFromNow();
  SYSTEMTIME now = {};
  GetSystemTime(&now);
  FILETIME began = {};
  SystemTimeToFileTime(&now, &began);
  pass.deletion.passBegan = ticksOf(began);
}
