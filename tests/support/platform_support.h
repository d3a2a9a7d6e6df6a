// What the tests take from the platform alone. The only place in the C++ tests
// that asks which system it runs on: whether the platform is our layer, how
// Windows splits a command line (CommandLineToArgvW), and Windows' own share
// modes.
#pragma once

#include <string>
#include <vector>

#include "platform_win32.h"

// Our layer takes only what the program asks of it and refuses the rest;
// rows beyond that check the system, and the refusal on our layer.
#if defined(_WIN32)
inline constexpr bool kOurLayer = false;
#else
inline constexpr bool kOurLayer = true;
#endif

// A moment given by its fields; the day of the week stays 0.
inline SYSTEMTIME systemTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                             int milliseconds = 0) {
  SYSTEMTIME time = {};
  time.wYear = static_cast<WORD>(year);
  time.wMonth = static_cast<WORD>(month);
  time.wDay = static_cast<WORD>(day);
  time.wHour = static_cast<WORD>(hour);
  time.wMinute = static_cast<WORD>(minute);
  time.wSecond = static_cast<WORD>(second);
  time.wMilliseconds = static_cast<WORD>(milliseconds);
  return time;
}

#if defined(_WIN32)

inline std::vector<std::wstring> splitForTest(const wchar_t* line) {
  using Split = LPWSTR*(WINAPI*)(LPCWSTR, int*);
  static const Split split = [] {
    HMODULE shell = LoadLibraryW(L"shell32.dll");
    return shell == nullptr
               ? nullptr
               : reinterpret_cast<Split>(reinterpret_cast<void*>(GetProcAddress(shell, "CommandLineToArgvW")));
  }();
  std::vector<std::wstring> words;
  int count = 0;
  LPWSTR* argv = split == nullptr ? nullptr : split(line, &count);
  if (argv == nullptr) return words;
  for (int i = 0; i < count; ++i) words.emplace_back(argv[i]);
  LocalFree(argv);
  return words;
}

// An existing file held open for reading, shared for reading and writing but not for deletion.
inline HANDLE holdWithoutSharedDeletion(LPCWSTR path) {
  return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

#else

// Our layer splits the lines it starts at their marks alone (platform_own.h).
inline std::vector<std::wstring> splitForTest(const wchar_t*) { return {}; }

// Share modes are Windows' own: nothing holds a file that way here.
inline HANDLE holdWithoutSharedDeletion(LPCWSTR) { return INVALID_HANDLE_VALUE; }

#endif
