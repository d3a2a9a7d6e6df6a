/* Stands in for a program planted in the archived tree: leaves a mark in the current directory. */
#include <windows.h>
int wmain(void) {
  HANDLE mark = CreateFileW(L"planted-ran.txt", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  if (mark != INVALID_HANDLE_VALUE) CloseHandle(mark);
  return 0;
}
