// Standard output that is not a console. A file (the scheduled task's log) is read with
// type, Get-Content and Notepad: it gets CR LF line ends, and a byte-order mark when it
// starts empty, which tells those readers that the text is UTF-8. A pipe gets the text as
// it is, for readers that take each line as it comes.
#include "platform.h"

#undef WriteFile

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr DWORD kChunk = 1024;

bool writeWhole(HANDLE file, const char* bytes, DWORD count) {
  while (count > 0) {
    DWORD written = 0;
    if (!WriteFile(file, bytes, count, &written, nullptr) || written == 0) return false;
    bytes += written;
    count -= written;
  }
  return true;
}

}  // namespace

BOOL platformWriteFile(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written, LPOVERLAPPED overlapped) {
  static HANDLE checked = nullptr;
  static bool isFile = false;
  static bool afterReturn = false;
  if (overlapped != nullptr || file != GetStdHandle(STD_OUTPUT_HANDLE)) {
    return WriteFile(file, bytes, count, written, overlapped);
  }
  if (checked != file) {
    checked = file;
    isFile = GetFileType(file) == FILE_TYPE_DISK;
    LARGE_INTEGER size = {};
    if (isFile && GetFileSizeEx(file, &size) && size.QuadPart == 0) {
      writeWhole(file, kByteOrderMark, sizeof kByteOrderMark - 1);
    }
  }
  if (!isFile) return WriteFile(file, bytes, count, written, nullptr);
  const char* text = static_cast<const char*>(bytes);
  char chunk[2 * kChunk];
  DWORD filled = 0;
  for (DWORD i = 0; i < count; ++i) {
    if (text[i] == '\n' && !afterReturn) chunk[filled++] = '\r';
    chunk[filled++] = text[i];
    afterReturn = text[i] == '\r';
    if (filled >= kChunk || i + 1 == count) {
      if (!writeWhole(file, chunk, filled)) return FALSE;
      filled = 0;
    }
  }
  if (written != nullptr) *written = count;
  return TRUE;
}
