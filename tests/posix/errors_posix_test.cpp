// Error codes that the program and the layer set are the system's own
// numbers, so that the abort message's code and text name the same error.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "internal.h"

namespace {

std::wstring messageOf(DWORD code) {
  LPWSTR text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, LANG_USER_DEFAULT, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::wstring result = length != 0 && text != nullptr ? std::wstring(text, length) : L"";
  LocalFree(text);
  return result;
}

struct ErrorCase {
  const char* name;
  DWORD code;
  int error;
};

TEST(ErrorCodes, TextIsThatOfTheirErrno) {
  const ErrorCase cases[] = {
      {"ERROR_FILE_NOT_FOUND", ERROR_FILE_NOT_FOUND, ENOENT},
      {"ERROR_PATH_NOT_FOUND", ERROR_PATH_NOT_FOUND, ENOENT},
      {"ERROR_ACCESS_DENIED", ERROR_ACCESS_DENIED, EACCES},
      {"ERROR_INVALID_HANDLE", ERROR_INVALID_HANDLE, EBADF},
      {"ERROR_NOT_ENOUGH_MEMORY", ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
      {"ERROR_NO_MORE_FILES", ERROR_NO_MORE_FILES, ENODATA},
      {"ERROR_SHARING_VIOLATION", ERROR_SHARING_VIOLATION, EBUSY},
      {"ERROR_FILE_EXISTS", ERROR_FILE_EXISTS, EEXIST},
      {"ERROR_ALREADY_EXISTS", ERROR_ALREADY_EXISTS, EEXIST},
      {"ERROR_INVALID_PARAMETER", ERROR_INVALID_PARAMETER, EINVAL},
      {"ERROR_BUFFER_OVERFLOW", ERROR_BUFFER_OVERFLOW, ENAMETOOLONG},
      {"ERROR_INSUFFICIENT_BUFFER", ERROR_INSUFFICIENT_BUFFER, ERANGE},
      {"ERROR_NO_UNICODE_TRANSLATION", ERROR_NO_UNICODE_TRANSLATION, EILSEQ},
  };
  for (const ErrorCase& c : cases) {
    SetLastError(c.code);
    EXPECT_EQ(messageOf(GetLastError()), posix::wideFromBytes(std::string(std::strerror(c.error))) + L"\n") << c.name;
  }
}

// Codes the layer takes from the system keep their number.
TEST(ErrorCodes, SystemFailuresKeepTheirErrno) {
  WIN32_FIND_DATAW entry;
  EXPECT_EQ(FindFirstFileW(L"no/such/*", &entry), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOENT));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// Each argument the program never passes is refused with the layer's own code;
// where refusals abort (debug and sanitizer builds) the call ends the process.
#define EXPECT_REFUSED(call, failure)                                      \
  do {                                                                     \
    if (posix::kRefusalAborts) {                                           \
      EXPECT_DEATH((void)(call), "outside the platform layer's contract"); \
    } else {                                                               \
      SetLastError(0);                                                     \
      EXPECT_EQ((call), (failure));                                        \
      EXPECT_EQ(GetLastError(), posix::kOutsideContract);                  \
    }                                                                      \
  } while (0)

TEST(Contract, ArgumentsTheProgramNeverPassesAreRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The calls about a found file take only the file entry just given.
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(L"*", &entry);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  // "." and ".." are among the entries.
  while ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) ASSERT_TRUE(FindNextFileW(find, &entry));
  PlatformFileFields identity{};
  EXPECT_REFUSED(platformProbeFound(find, entry, L"."), false);
  EXPECT_REFUSED((platformFoundIdentity(find, entry, identity), GetLastError() == posix::kOutsideContract), true);
  const WIN32_FIND_DATAW copy = entry;
  EXPECT_REFUSED(platformFoundName(find, copy).ascii, nullptr);
  FindClose(find);
  std::vector<WCHAR> line{L't', L'r', L'u', L'e', L'\0'};
  STARTUPINFOW startup;
  GetStartupInfoW(&startup);
  PROCESS_INFORMATION info{};
  EXPECT_REFUSED(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, IDLE_PRIORITY_CLASS, nullptr, nullptr,
                                &startup, &info),
                 FALSE);
  const DWORD packer = IDLE_PRIORITY_CLASS | CREATE_NEW_CONSOLE;
  EXPECT_REFUSED(
      CreateProcessW(L"/bin/true", line.data(), nullptr, nullptr, FALSE, packer, nullptr, nullptr, &startup, &info),
      FALSE);
  EXPECT_REFUSED(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, packer, nullptr, L"/", &startup, &info),
                 FALSE);
  EXPECT_EQ(info.hProcess, nullptr);
  const SYSTEMTIME date{2026, 3, 0, 22, 0, 0, 0, 0};
  WCHAR text[32];
  EXPECT_REFUSED(GetDateFormatW(LOCALE_USER_DEFAULT, 0, &date, L"yyyy", text, 32), 0);
  EXPECT_REFUSED(GetDateFormatW(0, 0x2u, &date, L"yyyy", text, 32), 0);
  char bytes[8];
  EXPECT_REFUSED(WideCharToMultiByte(CP_UTF8, 0x80u, L"a", -1, bytes, 8, nullptr, nullptr), 0);
  EXPECT_REFUSED(MultiByteToWideChar(CP_UTF8, 0x8u, "a", -1, text, 32), 0);
  const DWORD system = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  LPWSTR message = nullptr;
  auto* into = reinterpret_cast<LPWSTR>(&message);
  EXPECT_REFUSED(FormatMessageW(system, nullptr, ENOENT, 0, into, 0, nullptr), 0u);
  EXPECT_REFUSED(
      FormatMessageW(system & ~FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, ENOENT, LANG_USER_DEFAULT, text, 32, nullptr),
      0u);
  EXPECT_REFUSED(
      FormatMessageW(system & ~FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ENOENT, LANG_USER_DEFAULT, into, 0, nullptr),
      0u);
  const SYSTEMTIME time{2026, 3, 0, 22, 7, 5, 9, 0};
  EXPECT_REFUSED(GetTimeFormatW(0, TIME_FORCE24HOURFORMAT, &time, nullptr, text, 32), 0);
  EXPECT_REFUSED(GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &time, nullptr, text, 32), 0);
  EXPECT_REFUSED(GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_FORCE24HOURFORMAT, &time, L"HH", text, 32), 0);
  const int someZone = 0;
  SYSTEMTIME local{};
  EXPECT_REFUSED(SystemTimeToTzSpecificLocalTime(&someZone, &time, &local), FALSE);
  // A number of the caller's would name a file that may be anyone's.
  EXPECT_REFUSED(GetTempFileNameW(L"/tmp/", L"k", 0x1a2b, text), 0u);
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  EXPECT_REFUSED(CreateDirectoryW(L"never-made", &security), FALSE);
  EXPECT_REFUSED(GetStdHandle(STD_INPUT_HANDLE), INVALID_HANDLE_VALUE);
  DWORD written = 0;
  int overlapped = 0;
  EXPECT_REFUSED(WriteConsoleW(GetStdHandle(STD_OUTPUT_HANDLE), L"x", 1, &written, &overlapped), FALSE);
  EXPECT_REFUSED(WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "x", 1, &written, &overlapped), FALSE);
  // List files are only created to be written and opened again to be read.
  std::vector<WCHAR> list{L'n', L'e', L'v', L'e', L'r', L'\0'};
  constexpr DWORD kCreate = MMIO_CREATE | MMIO_ALLOCBUF | MMIO_EXCLUSIVE | MMIO_WRITE;
  constexpr DWORD kRead = MMIO_EXCLUSIVE | MMIO_READ;
  for (const DWORD flags : {MMIO_DELETE, MMIO_READ, MMIO_WRITE | MMIO_EXCLUSIVE, MMIO_READWRITE | MMIO_EXCLUSIVE,
                            MMIO_CREATE | MMIO_READ | MMIO_EXCLUSIVE, kCreate & ~MMIO_EXCLUSIVE, kRead | MMIO_DELETE}) {
    EXPECT_REFUSED(mmioOpenW(list.data(), nullptr, flags), nullptr);
  }
  EXPECT_REFUSED(mmioOpenW(list.data(), reinterpret_cast<LPMMIOINFO>(&written), kRead), nullptr);
  EXPECT_REFUSED(mmioClose(nullptr, 0x10u), static_cast<MMRESULT>(5));
  // A wait is until the end: a timeout is refused at once.
  HANDLE process = reinterpret_cast<HANDLE>(&overlapped);
  EXPECT_REFUSED(WaitForMultipleObjects(1, &process, FALSE, 100), WAIT_FAILED);
}

}  // namespace
