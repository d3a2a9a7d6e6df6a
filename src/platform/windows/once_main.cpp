#include "platform_own.h"
#include "platform_win32.h"

extern "C" int wmain(int, wchar_t**) {
  // A packer named without a path is then looked up in the program's folder, the system
  // folders and PATH, never in the current directory: the archived tree, which others may write.
  SetEnvironmentVariableW(L"NoDefaultCurrentDirectoryInExePath", L"1");
  tagesbundOnceMain();
}
