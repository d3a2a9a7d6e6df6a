/* A packer for the Wine runs that speaks: talker WORD writes "talker WORD: stdout" to its standard
   output and "talker WORD: stderr" to its standard error, and ends with 0 only when both writes
   went through whole. Built by test_wine.py. */
#include <stdio.h>
#include <windows.h>

static int say(DWORD which, const wchar_t* word, const char* stream) {
  char line[256];
  const int length = snprintf(line, sizeof line, "talker %ls: %s\r\n", word, stream);
  DWORD written = 0;
  return WriteFile(GetStdHandle(which), line, (DWORD)length, &written, NULL) && written == (DWORD)length;
}

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 4;
  const int out = say(STD_OUTPUT_HANDLE, argv[1], "stdout");
  const int err = say(STD_ERROR_HANDLE, argv[1], "stderr");
  return out && err ? 0 : 3;
}
