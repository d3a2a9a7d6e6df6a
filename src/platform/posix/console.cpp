// Standard output: wide text to a terminal, bytes to whatever it is.
#include <unistd.h>

#include <cerrno>
#include <string>

#include "objects.h"

namespace {

// UTF-8 of the text; a character without a byte form becomes U+FFFD.
void encode(const WCHAR* text, DWORD count, std::string& out) {
  if (posix::bytesFromWide(text, count, out)) return;
  out.clear();
  std::string piece;
  for (DWORD i = 0; i < count; ++i) {
    if (posix::bytesFromWide(&text[i], 1, piece)) {
      out += piece;
    } else {
      out += "\xEF\xBF\xBD";
    }
  }
}

// All of the bytes, or false with the last error set.
bool writeAll(int fd, const char* bytes, size_t count, size_t& written) {
  written = posix::writeAll(fd, bytes, count);
  if (written == count) return true;
  posix::setLastErrorFromErrno();
  return false;
}

bool outputIsTerminal() {
  posix::ConsoleObject& console = posix::consoleObject();
  if (console.terminal < 0) console.terminal = isatty(console.fd) != 0 ? 1 : 0;
  return console.terminal == 1;
}

}  // namespace

HANDLE GetStdHandle(DWORD nStdHandle) {
  // Standard error has no object here, as the platform's own gives none for a
  // handle the process lacks: a packer inherits descriptors 0 to 2 whatever
  // its startup information names.
  if (nStdHandle == STD_ERROR_HANDLE) return nullptr;
  if (nStdHandle != STD_OUTPUT_HANDLE) return posix::refuse("GetStdHandle", INVALID_HANDLE_VALUE);
  return posix::consoleObject().handle();
}

// Only a terminal is a console; a redirected output fails, as on the platform.
BOOL WriteConsoleW(HANDLE hConsole, const void* lpBuffer, DWORD nChars, LPDWORD lpWritten, LPVOID lpReserved) {
  if (lpReserved != nullptr) return posix::refuse("WriteConsoleW", FALSE);
  if (lpWritten != nullptr) *lpWritten = 0;
  if (posix::objectAs<posix::ConsoleObject>(hConsole) == nullptr || !outputIsTerminal()) {
    return posix::fail(ERROR_INVALID_HANDLE, FALSE);
  }
  thread_local std::string bytes;
  encode(static_cast<const WCHAR*>(lpBuffer), nChars, bytes);
  size_t written = 0;
  if (!writeAll(posix::consoleObject().fd, bytes.data(), bytes.size(), written)) return FALSE;
  if (lpWritten != nullptr) *lpWritten = nChars;
  return TRUE;
}

// Written at once, never overlapped.
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nBytes, LPDWORD lpWritten, LPVOID lpOverlapped) {
  if (lpOverlapped != nullptr) return posix::refuse("WriteFile", FALSE);
  if (lpWritten != nullptr) *lpWritten = 0;
  const int fd = posix::descriptorOf(hFile);
  if (fd < 0) {
    return posix::fail(ERROR_INVALID_HANDLE, FALSE);
  }
  size_t written = 0;
  const bool ok = writeAll(fd, static_cast<const char*>(lpBuffer), nBytes, written);
  if (lpWritten != nullptr) *lpWritten = static_cast<DWORD>(written);
  return ok ? TRUE : FALSE;
}
