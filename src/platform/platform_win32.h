// The subset of the Win32 API that the program uses. On Windows it is the
// system itself; elsewhere it is declared here and implemented in posix/.
#pragma once

#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// The rest need windows.h first.
#include <mmsystem.h>
#include <shlwapi.h>

#else  // POSIX

#include <cerrno>
#include <cstdarg>
#include <cstdint>

typedef wchar_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef char CHAR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef DWORD* LPDWORD;
typedef int32_t LONG;
typedef int INT;
typedef unsigned int UINT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef void* HANDLE;
typedef void* HLOCAL;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef DWORD LCID;
typedef UINT MMRESULT;
typedef char* HPSTR;
typedef struct MmioFile* HMMIO;

#define TRUE 1
#define FALSE 0
#define MAX_PATH 260
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64
#define STILL_ACTIVE 259u

#define STD_INPUT_HANDLE ((DWORD)-10)
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define STD_ERROR_HANDLE ((DWORD)-12)
#define STARTF_USESTDHANDLES 0x100u

#define FILE_ATTRIBUTE_READONLY 0x1u
#define FILE_ATTRIBUTE_DIRECTORY 0x10u
#define FILE_ATTRIBUTE_DEVICE 0x40u
#define FILE_ATTRIBUTE_NORMAL 0x80u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x400u

// Error codes are errno values, so that a code and the system's text for it
// (FormatMessageW gives strerror's) always agree.
#define ERROR_SUCCESS 0u
#define ERROR_FILE_NOT_FOUND static_cast<DWORD>(ENOENT)
#define ERROR_PATH_NOT_FOUND static_cast<DWORD>(ENOENT)
#define ERROR_ACCESS_DENIED static_cast<DWORD>(EACCES)
#define ERROR_INVALID_HANDLE static_cast<DWORD>(EBADF)
#define ERROR_NOT_ENOUGH_MEMORY static_cast<DWORD>(ENOMEM)
#define ERROR_NO_MORE_FILES static_cast<DWORD>(ENODATA)
#define ERROR_SHARING_VIOLATION static_cast<DWORD>(EBUSY)
#define ERROR_FILE_EXISTS static_cast<DWORD>(EEXIST)
#define ERROR_INVALID_PARAMETER static_cast<DWORD>(EINVAL)
#define ERROR_BUFFER_OVERFLOW static_cast<DWORD>(ENAMETOOLONG)
#define ERROR_INSUFFICIENT_BUFFER static_cast<DWORD>(ERANGE)
#define ERROR_ALREADY_EXISTS static_cast<DWORD>(EEXIST)
#define ERROR_NO_UNICODE_TRANSLATION static_cast<DWORD>(EILSEQ)
#define ERROR_TOO_MANY_OPEN_FILES static_cast<DWORD>(EMFILE)
#define ERROR_NO_SYSTEM_RESOURCES static_cast<DWORD>(ENFILE)
#define ERROR_OUTOFMEMORY static_cast<DWORD>(ENOMEM)

#define CP_ACP 0u
#define CP_OEMCP 1u
#define CP_UTF8 65001u

#define LOCALE_USER_DEFAULT 0x400u
#define LANG_USER_DEFAULT 0x400u
#define TIME_FORCE24HOURFORMAT 0x8u

#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0

#define IDLE_PRIORITY_CLASS 0x40u
#define CREATE_NEW_CONSOLE 0x10u

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x100u
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x200u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x1000u

#define MMIO_READ 0x0u
#define MMIO_WRITE 0x1u
#define MMIO_READWRITE 0x2u
#define MMIO_EXCLUSIVE 0x10u
#define MMIO_DELETE 0x200u
#define MMIO_CREATE 0x1000u
#define MMIO_ALLOCBUF 0x10000u
#define MMSYSERR_NOERROR 0u

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
typedef FILETIME* LPFILETIME;

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
typedef SYSTEMTIME* LPSYSTEMTIME;

struct WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
};

// A found entry begins with the fields of a file's attributes, in their order.
struct WIN32_FIND_DATAW : WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
};
typedef WIN32_FIND_DATAW* LPWIN32_FIND_DATAW;

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

struct STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX, dwY, dwXSize, dwYSize;
  DWORD dwXCountChars, dwYCountChars, dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  BYTE* lpReserved2;
  HANDLE hStdInput, hStdOutput, hStdError;
};
typedef STARTUPINFOW* LPSTARTUPINFOW;

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
typedef PROCESS_INFORMATION* LPPROCESS_INFORMATION;

struct SYSTEM_INFO {
  DWORD dwPageSize;
  DWORD dwNumberOfProcessors;
};

struct MMIOINFO;
typedef MMIOINFO* LPMMIOINFO;

// Console and process
HANDLE GetStdHandle(DWORD nStdHandle);
BOOL WriteConsoleW(HANDLE hConsole, const void* lpBuffer, DWORD nChars, LPDWORD lpWritten, LPVOID lpReserved);
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nBytes, LPDWORD lpWritten, LPVOID lpOverlapped);
LPWSTR GetCommandLineW();
[[noreturn]] void ExitProcess(UINT uExitCode);
DWORD GetLastError();
void SetLastError(DWORD dwErrCode);
void GetSystemInfo(SYSTEM_INFO* lpSystemInfo);
HANDLE GetCurrentThread();
BOOL SetThreadPriority(HANDLE hThread, int nPriority);
void Sleep(DWORD dwMilliseconds);
BOOL CloseHandle(HANDLE hObject);

// Text (SHLWAPI and KERNEL32 string helpers)
LPWSTR PathGetArgsW(LPCWSTR pszPath);
BOOL StrTrimW(LPWSTR psz, LPCWSTR pszTrimChars);
int StrToIntW(LPCWSTR pszSrc);
LPWSTR lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength);
int lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2);
int lstrlenW(LPCWSTR lpString);
LPWSTR StrStrW(LPCWSTR pszFirst, LPCWSTR pszSrch);
LPWSTR StrChrW(LPCWSTR pszStart, WCHAR wMatch);
int StrCmpNIW(LPCWSTR psz1, LPCWSTR psz2, int nChar);
int wvnsprintfW(LPWSTR pszDest, int cchDest, LPCWSTR pszFmt, va_list arglist);
int wnsprintfW(LPWSTR pszDest, int cchDest, LPCWSTR pszFmt, ...);
BOOL PathMatchSpecW(LPCWSTR pszFile, LPCWSTR pszSpec);
LPWSTR StrFormatByteSizeW(LONGLONG qdw, LPWSTR pszBuf, UINT cchBuf);
int StrFromTimeIntervalW(LPWSTR pszOut, UINT cchMax, DWORD dwTimeMS, int digits);
DWORD FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId, LPWSTR lpBuffer,
                     DWORD nSize, va_list* Arguments);
HLOCAL LocalFree(HLOCAL hMem);

// Code pages
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCSTR lpDefaultChar, BOOL* lpUsedDefaultChar);
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr,
                        int cchWideChar);

// Clock and time
DWORD GetTickCount();
void GetSystemTime(LPSYSTEMTIME lpSystemTime);
void GetLocalTime(LPSYSTEMTIME lpSystemTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);
BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime);
// Applies the zone rule in force at the given moment (daylight saving included); a zone parameter is refused.
BOOL SystemTimeToTzSpecificLocalTime(const void* lpTimeZone, const SYSTEMTIME* lpUniversalTime,
                                     LPSYSTEMTIME lpLocalTime);
int GetDateFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpDate, LPCWSTR lpFormat, LPWSTR lpDateStr,
                   int cchDate);
int GetTimeFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpTime, LPCWSTR lpFormat, LPWSTR lpTimeStr,
                   int cchTime);

// Files and directories
DWORD GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer);
DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer);
UINT GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique, LPWSTR lpTempFileName);
BOOL DeleteFileW(LPCWSTR lpFileName);
BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
BOOL RemoveDirectoryW(LPCWSTR lpPathName);

// Directory listing
HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData);
BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData);
BOOL FindClose(HANDLE hFindFile);

// Processes
void GetStartupInfoW(LPSTARTUPINFOW lpStartupInfo);
BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES lpProcessAttributes,
                    LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles, DWORD dwCreationFlags,
                    LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                    LPPROCESS_INFORMATION lpProcessInformation);
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds);
BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);

// Buffered list-file I/O (WINMM)
HMMIO mmioOpenW(LPWSTR pszFileName, LPMMIOINFO pmmioinfo, DWORD fdwOpen);
LONG mmioWrite(HMMIO hmmio, const char* pch, LONG cch);
LONG mmioRead(HMMIO hmmio, HPSTR pch, LONG cch);
MMRESULT mmioClose(HMMIO hmmio, UINT fuClose);

#endif
