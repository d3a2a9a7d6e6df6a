#include <string>
#include <vector>

#include "platform_pack.h"
#include "platform_win32.h"

extern "C" int wmain(int argc, wchar_t** argv) {
  // An archiver named without a path is never looked up in the current directory: the archived tree.
  SetEnvironmentVariableW(L"NoDefaultCurrentDirectoryInExePath", L"1");
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string argument(static_cast<size_t>(length > 0 ? length - 1 : 0), '\0');
    if (length > 1) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, argument.data(), length, nullptr, nullptr);
    arguments.push_back(argument);
  }
  return tagesbundPackMain(arguments);
}
