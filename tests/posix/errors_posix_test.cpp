// Error codes that the program and the layer set are the system's own
// numbers, so that the abort message's code and text name the same error.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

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
  HANDLE probe = CreateFileW(L"no/such/file", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(probe, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOENT));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
