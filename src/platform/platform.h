// The one header through which the program reaches the operating system.
// On Windows it is the system itself; elsewhere it declares the small subset
// of the Win32 API that the program uses, implemented in posix/.
#pragma once

// The name of the entry a search has just given, as the listing knows it
// (platformFoundName, declared for each system below): its length in
// characters, and the system's bytes of it when they are ASCII, a byte for
// each character (null otherwise); they last until the search moves on.
struct PlatformFoundName {
  int length;
  const char* ascii;
};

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

// Joins the list directory and a list file's name.
#define PLATFORM_DIR_SEPARATOR L"\\"
#define PLATFORM_DEFAULT_PATH_SEPARATOR L'\\'
#define PLATFORM_DEFAULT_LINE_SEPARATOR L"\r\n"
// Ends an argument of the raw command line outside quotes.
#define PLATFORM_ARGUMENT_BOUNDARY L' '
inline bool platformIsDirectorySeparator(WCHAR c) { return c == L'\\' || c == L'/'; }

// A name that reaches another object through Win32 path handling: a trailing dot or
// blank is dropped, and a DOS device name (aux, com1.txt ...) opens the device.
bool platformRewritesName(LPCWSTR name);
// The listing reads the open directory, so that a found file's volume serial, file ID and
// change time come with its entry (platformFoundIdentity) without opening the file.
HANDLE platformFindFirstFile(LPCWSTR pattern, LPWIN32_FIND_DATAW entry);
BOOL platformFindNextFile(HANDLE find, LPWIN32_FIND_DATAW entry);
BOOL platformFindClose(HANDLE find);
#define FindFirstFileW platformFindFirstFile
#define FindNextFileW platformFindNextFile
#define FindClose platformFindClose
// A relative path (a listed file) is deleted as itself, and only where no directory link or
// junction leads to it; an absolute one as the system resolves it.
BOOL platformDeleteFile(LPCWSTR path);
#define DeleteFileW platformDeleteFile
// Standard output that is not a console: a file gets CR LF line ends and, when it starts
// empty, a UTF-8 byte-order mark, so that Windows' own readers show it right.
BOOL platformWriteFile(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written, LPOVERLAPPED overlapped);
#define WriteFile platformWriteFile
inline INT platformTarListCodePage(INT given) { return given; }
// The system matches the pattern list itself, as it stands, with every path.
struct PlatformPathSpec {
  LPCWSTR text;
};
inline PlatformPathSpec platformReadPathSpec(LPCWSTR spec) { return PlatformPathSpec{spec}; }
inline bool platformPathMatchesSpec(const PlatformPathSpec& spec, LPCWSTR path, int) {
  return PathMatchSpecW(path, spec.text) != FALSE;
}
// A found entry's name is the system's own text: there are no bytes behind it.
inline PlatformFoundName platformFoundName(HANDLE, const WIN32_FIND_DATAW& entry) {
  return PlatformFoundName{lstrlenW(entry.cFileName), nullptr};
}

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

#define STD_OUTPUT_HANDLE ((DWORD)-11)

#define FILE_ATTRIBUTE_READONLY 0x1u
#define FILE_ATTRIBUTE_DIRECTORY 0x10u
#define FILE_ATTRIBUTE_DEVICE 0x40u
#define FILE_ATTRIBUTE_NORMAL 0x80u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x400u

#define GENERIC_READ 0x80000000u
#define FILE_SHARE_READ 0x1u
#define FILE_SHARE_WRITE 0x2u
#define OPEN_EXISTING 3u
#define FILE_FLAG_NO_BUFFERING 0x20000000u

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
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                   HANDLE hTemplateFile);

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

#define PLATFORM_DIR_SEPARATOR L"/"
#define PLATFORM_DEFAULT_PATH_SEPARATOR L'/'
#define PLATFORM_DEFAULT_LINE_SEPARATOR L"\n"
// Ends each argument of the raw command line: a lone high surrogate, which no
// decoded text holds (undecodable bytes become U+DC80..U+DCFF), so that no
// blank or quote inside an argument, nor any text put into it, is a boundary.
#define PLATFORM_ARGUMENT_BOUNDARY static_cast<WCHAR>(0xD800)
inline bool platformIsDirectorySeparator(WCHAR c) { return c == L'/'; }

// Names are bytes here; nothing rewrites them.
inline bool platformRewritesName(LPCWSTR) { return false; }
// tar reads list lines as raw names: the list holds the name's own bytes.
inline INT platformTarListCodePage(INT) { return CP_OEMCP; }
// The pattern list read once, by posix/pathmatch.cpp.
struct PathSpecList;
struct PlatformPathSpec {
  const PathSpecList* list;
};
PlatformPathSpec platformReadPathSpec(LPCWSTR spec);
bool platformPathMatchesSpec(const PlatformPathSpec& spec, LPCWSTR path, int pathLength);
PlatformFoundName platformFoundName(HANDLE find, const WIN32_FIND_DATAW& entry);

#endif

// FILETIME as the count of 100-nanosecond ticks since 1601-01-01 that date
// arithmetic works on.
inline constexpr ULONGLONG kTicksPerMillisecond = 10'000;
inline constexpr ULONGLONG kTicksPerSecond = 10'000'000;
inline constexpr ULONGLONG kTicksPerDay = 864'000'000'000;
// FILETIME's values end below 2^63; the conversions refuse anything beyond.
inline constexpr ULONGLONG kLastFileTimeTick = 0x7FFF'FFFF'FFFF'FFFF;

inline ULONGLONG ticksOf(const FILETIME& time) {
  return static_cast<ULONGLONG>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

inline FILETIME fileTimeOf(ULONGLONG ticks) {
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return time;
}

// What deletion compares with the file the walk saw: size, last write, and the
// device (volume serial on Windows), inode (file ID) and change time, for which
// a find record has no room.
struct PlatformFileIdentity {
  ULONGLONG size;
  ULONGLONG lastWrite;
  ULONGLONG device;
  ULONGLONG inode;
  ULONGLONG changeTime;
};
// The part of an identity that a found entry or a file's attributes hold.
template <typename Record>
PlatformFileIdentity sizeAndLastWrite(const Record& record) {
  PlatformFileIdentity identity{};
  identity.size = static_cast<ULONGLONG>(record.nFileSizeHigh) << 32 | record.nFileSizeLow;
  identity.lastWrite = ticksOf(record.ftLastWriteTime);
  return identity;
}
// platformReadPathSpec and platformPathMatchesSpec (above, for each system):
// a ';'-separated pattern list read once, so that each path meets it as
// PathMatchSpecW(path, spec) does without its being read again; `spec` stays
// unchanged while it is used, and the next read replaces it. pathLength: that
// of `path`, whose terminator stands there.

// The identity of the entry that `find` has just given, without a status call of its own.
void platformFoundIdentity(HANDLE find, const WIN32_FIND_DATAW& entry, PlatformFileIdentity& identity);
// A file's attributes and identity now, a link taken as itself; false, with both
// untouched, when it cannot be read.
bool platformFileIdentity(LPCWSTR path, DWORD& attributes, PlatformFileIdentity& identity);
inline bool platformSameIdentity(const PlatformFileIdentity& a, const PlatformFileIdentity& b) {
  return a.size == b.size && a.lastWrite == b.lastWrite && a.device == b.device && a.inode == b.inode &&
         a.changeTime == b.changeTime;
}
// What became of a listed file that was to be deleted.
enum class PlatformDeletionOutcome : unsigned char {
  deleted,
  changed,  // another file, a changed one, or one deletion refuses (read-only, no file or link)
  gone,     // nothing stands there any more
  refused,  // the very file, unchanged, but the system would not delete it: `error` says why
};
struct PlatformDeletion {
  PlatformDeletionOutcome outcome;
  DWORD error;
};
// Deletes the file at `path` only while it is the very file `recorded` describes,
// found as platformFileIdentity finds it and deleted through what that check opened,
// so that nothing can be swapped in between; never a read-only file, a directory
// or a device.
PlatformDeletion platformDeleteIfStill(LPCWSTR path, const PlatformFileIdentity& recorded);
// Whether deletion may remove the entry that `find` has just given, as far as
// its directory decides (POSIX: write and search permission on it, and the
// sticky rule); the directory is asked once per search.
bool platformMayDeleteFound(HANDLE find);
// Puts written data on the disk; best effort, a refusal is ignored.
void platformFlushToDisk();
// Lets the list files open for writing give up what they hold of the
// process's descriptors and memory (their lines go to the disk; each takes
// it up again at its next write), so that a call refused for want of them
// can be asked again. False when nothing was given up.
bool platformMakeRoom();
// Takes the lock of the tree below the current directory for the life of the
// process; every packer inherits it (the one handle CreateProcessW passes on
// when asked to), so it lasts while any packer runs. True once the tree is
// ours to work on: locked, or a lock not to be had, or held by another user,
// who is not waited for. False while a pass of our own user or of the
// administrator, or one of its packers, holds it: ask again later.
bool platformLockTree();

// The program's entry, called by the platform's main once the process is set up.
[[noreturn]] void tagesbundMain();
