/* Starts the Windows command line in TAGESBUND_E2E_LINE, verbatim, with TEMP and TMP set to
   TAGESBUND_E2E_TEMP, and ends with its exit code. Wine takes TEMP and TMP from its registry,
   not from the environment, and quotes each argument itself; this launcher gets round both.
   Built by harness.py for the Wine runs. */
#include <stdlib.h>
#include <windows.h>

static wchar_t* variable(const wchar_t* name) {
  DWORD size = GetEnvironmentVariableW(name, NULL, 0);
  if (size == 0) return NULL;
  wchar_t* value = malloc(size * sizeof(wchar_t));
  if (value == NULL || GetEnvironmentVariableW(name, value, size) >= size) return NULL;
  return value;
}

int wmain(void) {
  wchar_t* temp = variable(L"TAGESBUND_E2E_TEMP");
  wchar_t* line = variable(L"TAGESBUND_E2E_LINE");
  if (temp == NULL || line == NULL) return 250;
  SetEnvironmentVariableW(L"TEMP", temp);
  SetEnvironmentVariableW(L"TMP", temp);
  SetEnvironmentVariableW(L"TAGESBUND_E2E_TEMP", NULL);
  SetEnvironmentVariableW(L"TAGESBUND_E2E_LINE", NULL);

  STARTUPINFOW startup = {0};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process;
  if (!CreateProcessW(NULL, line, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) return 251;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 252;
  GetExitCodeProcess(process.hProcess, &code);
  return (int)code;
}
