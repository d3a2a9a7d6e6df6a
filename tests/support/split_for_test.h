// Splits a command line by the system's own rules: Windows' CommandLineToArgvW
// there, our layer's splitCommandLine elsewhere. The only place in the tests
// that asks which system it runs on.
#pragma once

#include <string>
#include <vector>

#include "platform.h"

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

#else

#include "posix/internal.h"

inline std::vector<std::wstring> splitForTest(const wchar_t* line) { return posix::splitCommandLine(line); }

#endif
