// The project's own platform calls and constants, for each system: what the
// Win32 subset lacks or what the program needs done differently from it.
// A file that uses them includes this header; the include check names who does.
#pragma once

#include "platform_win32.h"

// The name of the entry a search has just given, as the listing knows it
// (platformFoundName, declared for each system below): its length in
// characters, and the system's bytes of it when they are ASCII, a byte for
// each character (null otherwise); they last until the search moves on.
struct PlatformFoundName {
  int length;
  const char* ascii;
};

// The marked line. The process's command line (GetCommandLineW) has a
// PLATFORM_ARGUMENT_BOUNDARY between its arguments. On Windows that is the
// blank, and the system's rules of quotes hold. On POSIX it is a lone high
// surrogate, which no decoded text holds (undecodable bytes become
// U+DC80..U+DCFF), between the arguments exactly as the shell passed them,
// so that no blank or quote inside an argument, nor any text put into it, is
// a boundary: PathGetArgsW on that line, and CreateProcessW on every line,
// take the marks alone as boundaries, so each argument after the options
// reaches the packer whole. Messages show a mark as a blank.

#if defined(_WIN32)

// Joins the list directory and a list file's name.
#define PLATFORM_DIR_SEPARATOR L"\\"
#define PLATFORM_DEFAULT_PATH_SEPARATOR L'\\'
#define PLATFORM_DEFAULT_LINE_SEPARATOR L"\r\n"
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
// A link to a file, a name-surrogate reparse point as a symbolic link is (other reparse
// points, as a deduplicated or cloud file, hold the file's own data): a packer would
// read its target, and deletion, which follows no link, would not reach what was packed.
bool platformFoundFileLink(HANDLE find, const WIN32_FIND_DATAW& entry);
// A refusal of the probe for want of rights, not a sharing refusal.
inline bool platformNoRightToRead(DWORD error) { return error == ERROR_ACCESS_DENIED; }

#else  // POSIX

#define PLATFORM_DIR_SEPARATOR L"/"
#define PLATFORM_DEFAULT_PATH_SEPARATOR L'/'
#define PLATFORM_DEFAULT_LINE_SEPARATOR L"\n"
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
// A symbolic link is collected as itself.
inline bool platformFoundFileLink(HANDLE, const WIN32_FIND_DATAW&) { return false; }
// A refusal of the probe for want of rights, not a lease or lock held by a writer.
inline bool platformNoRightToRead(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == static_cast<DWORD>(EPERM);
}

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

// The fields the system gives of a file that tell it from another file put
// in its place: size, last write, and the device (volume serial on Windows),
// inode (file ID) and change time, for which a find record has no room. The
// layer fills and compares them; what makes two of them the same file is the
// deletion library's rule, which it hands to platformDeleteIfStill.
struct PlatformFileFields {
  ULONGLONG size;
  ULONGLONG lastWrite;
  ULONGLONG device;
  ULONGLONG inode;
  ULONGLONG changeTime;
};
// Whether the file found now (`now`) is the one whose fields were recorded.
using PlatformSameFile = bool (*)(const PlatformFileFields& now, const PlatformFileFields& recorded);
// The part of the fields that a found entry or a file's attributes hold.
template <typename Record>
PlatformFileFields sizeAndLastWrite(const Record& record) {
  PlatformFileFields fields{};
  fields.size = static_cast<ULONGLONG>(record.nFileSizeHigh) << 32 | record.nFileSizeLow;
  fields.lastWrite = ticksOf(record.ftLastWriteTime);
  return fields;
}
// platformReadPathSpec and platformPathMatchesSpec (above, for each system):
// a ';'-separated pattern list read once, so that each path meets it as
// PathMatchSpecW(path, spec) does without its being read again; `spec` stays
// unchanged while it is used, and the next read replaces it. pathLength: that
// of `path`, whose terminator stands there.

// The calls about a found entry (platformFoundName, platformFoundFileLink,
// platformFoundIdentity, platformProbeFound) take the search and the record that its last
// FindFirstFileW or FindNextFileW filled, a file's but for platformFoundName;
// the POSIX layer refuses any other.
// The file's identifying fields, without a status call of its own.
void platformFoundIdentity(HANDLE find, const WIN32_FIND_DATAW& entry, PlatformFileFields& identity);
// The probe: whether the file opens for reading, shared with readers alone,
// so that one being written is refused (ERROR_SHARING_VIOLATION); `path` is
// the walk's path of it, which Windows opens. POSIX opens the entry in the
// listed directory, takes a link as itself and never blocks. False with the
// last error set.
bool platformProbeFound(HANDLE find, const WIN32_FIND_DATAW& entry, LPCWSTR path);
// A file's attributes and identifying fields now, a link taken as itself;
// false, with both untouched, when it cannot be read.
bool platformFileIdentity(LPCWSTR path, DWORD& attributes, PlatformFileFields& identity);
// What became of a listed file that was to be deleted.
enum class PlatformDeletionOutcome : unsigned char {
  deleted,
  changed,    // another file, a changed one, or one deletion refuses (read-only, no file or link)
  gone,       // nothing stands there any more
  refused,    // the very file, unchanged, but the system would not delete it: `error` says why
  unchecked,  // the system could not be asked what stands there: `error` says why
};
struct PlatformDeletion {
  PlatformDeletionOutcome outcome;
  DWORD error;
};
// A listed file that could not be looked at: only a missing one (or a missing
// directory on its way; on Windows a link there too) is gone; anything else,
// such as a directory part that can no longer be searched or a want of
// descriptors, says nothing about the file: it stays unchecked.
inline PlatformDeletion platformDeletionUnproven(DWORD error) {
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    return PlatformDeletion{PlatformDeletionOutcome::gone, ERROR_SUCCESS};
  }
  return PlatformDeletion{PlatformDeletionOutcome::unchecked, error};
}
// A refusal for want of descriptors or memory says nothing about the object
// asked for: the system could not be asked, and may be once room is made.
inline bool platformOutOfRoom(DWORD error) {
  return error == ERROR_TOO_MANY_OPEN_FILES || error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY ||
         error == ERROR_NO_SYSTEM_RESOURCES;
}
// Deletes the file at `path` only while it is the very file `recorded` describes
// by the rule `same`, its fields read as platformFileIdentity reads them and the
// file deleted through what that check opened, so that nothing can be swapped
// in between; never a read-only file, a directory or a device.
PlatformDeletion platformDeleteIfStill(LPCWSTR path, const PlatformFileFields& recorded, PlatformSameFile same);
// platformDeleteIfStill for the file that a list line names, the line's bytes
// (terminated) as the list holds them in code page `codePage`: where the
// system's paths are that code page's very bytes (POSIX: code pages 0 and 1,
// whose round trip is exact), the line is taken as it stands, without a
// conversion per file; elsewhere it is converted as MultiByteToWideChar
// converts it into MAX_PATH characters. False, with nothing asked, when the
// line names no path: it does not convert, or not within MAX_PATH.
bool platformDeleteListedIfStill(UINT codePage, LPCSTR line, const PlatformFileFields& recorded, PlatformSameFile same,
                                 PlatformDeletion& deletion);
// Whether deletion may remove the entry that `find` has just given, as far as
// its directory decides (POSIX: write and search permission on it, and the
// sticky rule); the directory is asked once per search.
bool platformMayDeleteFound(HANDLE find);
// Puts written data on the disk; best effort, a refusal is ignored.
// `passBegan`: when the pass began (FILETIME ticks, UTC), so that where only
// single files can be flushed, those written since are.
void platformFlushToDisk(ULONGLONG passBegan);
// Deletion checks and deletes the files of a group of lists one after another,
// mostly in the same directories: from platformKeepDirectories(true) to
// platformKeepDirectories(false) the directories reached for them stay open
// (POSIX), even while no list is open, as a list read whole is closed at once.
void platformKeepDirectories(bool keep);
// Lets the list files open for writing give up what they hold of the
// process's descriptors and memory (their lines go to the disk; each takes
// it up again at its next write), so that a call refused for want of them
// can be asked again. False when nothing was given up.
bool platformMakeRoom();
// How many list files, written or read back, may be open at once, the limit
// read as it is now: on POSIX the share of the process's descriptors that
// leaves the walk and deletion enough for their directories; Windows sets no
// such limit.
int platformListFileRoom();
// A pass's launches begin: from here on a packer named without a path is
// searched for once, and the same name starts the same program for every
// packer until the next call (POSIX; the system's own search elsewhere).
void platformStartLaunches();
// What an ask for the tree's lock found.
enum class PlatformTreeLock : unsigned char {
  taken,        // ours now, or no lock to be had on this tree (it cannot be opened or locked at all)
  held,         // held by a pass of our own user or of the administrator, or by one of its packers
  unseen,       // refused, but its holder cannot be found: it let go meanwhile, or is hidden from us
  anotherUser,  // held by another user, who is not waited for: the pass runs without the lock
};
// Asks for the lock of the tree below the current directory for one pass, held
// until platformUnlockTree or the end of the process; every packer inherits it
// (beside our standard output and error where they are no console), so it
// lasts while any packer runs. Any answer but `taken` and `anotherUser` means:
// the tree is not ours yet, ask again later.
PlatformTreeLock platformLockTree();
// Gives the tree's lock up once a pass and its packers have ended, as the end
// of the process would: a packer's leftover that inherited it keeps it.
void platformUnlockTree();

// Whether the first word of a packer line names a program that CreateProcessW
// would start, looked up as it looks it up (POSIX: a path as it stands, else
// the absolute directories of PATH; Windows: never the current directory);
// false with the system's error code.
bool platformFindPacker(LPCWSTR commandTemplate, DWORD& error);

// The program's entry, called by the platform's main once the process is set up.
[[noreturn]] void tagesbundMain();
// tagesbund-once's entry, likewise.
[[noreturn]] void tagesbundOnceMain();
