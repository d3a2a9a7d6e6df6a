// The layer's date pictures: any date, any picture, any room.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz_input.h"

namespace {

WORD word(const uint8_t* data) { return static_cast<WORD>(data[0] << 8 | data[1]); }

}  // namespace

// Input: eight 16-bit fields of the date, one byte of room, the picture.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 17) return 0;
  SYSTEMTIME date;
  date.wYear = word(data);
  date.wMonth = word(data + 2);
  date.wDayOfWeek = word(data + 4);
  date.wDay = word(data + 6);
  date.wHour = word(data + 8);
  date.wMinute = word(data + 10);
  date.wSecond = word(data + 12);
  date.wMilliseconds = word(data + 14);
  const int room = data[16];
  const std::wstring picture = fuzz::wideText(data + 17, size - 17).c_str();

  // Exactly the room given, so that a write past it is caught.
  auto buffer = std::make_unique<WCHAR[]>(static_cast<size_t>(room) + 1);
  const int written = GetDateFormatW(0, 0, &date, picture.c_str(), room == 0 ? nullptr : buffer.get(), room);
  const int needed = GetDateFormatW(0, 0, &date, picture.c_str(), nullptr, 0);
  if (room != 0) {
    if (written < 0 || written > room) std::abort();
    if (written > 0 && (buffer[static_cast<size_t>(written - 1)] != 0 || written != needed)) std::abort();
    // A text that fits is written whole.
    if (written == 0 && needed > 0 && needed <= room) std::abort();
  }
  if (needed > 0) {
    auto exact = std::make_unique<WCHAR[]>(static_cast<size_t>(needed));
    if (GetDateFormatW(0, 0, &date, picture.c_str(), exact.get(), needed) != needed) std::abort();
  }
  return 0;
}
