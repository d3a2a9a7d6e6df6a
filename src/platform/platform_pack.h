// The packer's own platform calls: files by the system's names, files reached
// as deletion reaches them, and archivers started on pipes. Names are bytes:
// on POSIX the name's own, on Windows UTF-8 (the layer converts them).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using PackHandle = intptr_t;
inline constexpr PackHandle kNoPackHandle = -1;

// The fields deletion compares, in the units of the walk's identity records:
// size, last write in FILETIME ticks (UTC), device (Windows: the volume
// serial), inode (Windows: the file ID), change time (POSIX: nanoseconds;
// Windows: FILETIME ticks).
struct PackIdentity {
  uint64_t size = 0;
  uint64_t lastWrite = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t changeTime = 0;
};

// A file as it is now; a link is taken as itself. Times in nanoseconds since
// 1970-01-01 UTC.
struct PackStatus {
  enum class Kind : unsigned char { file, link, directory, other };
  Kind kind = Kind::other;
  uint64_t size = 0;
  int64_t lastWrite = 0;
  // When the file itself last changed (content, name or attributes): a user
  // can set the last write back, never this.
  int64_t change = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  PackIdentity identity;
};

// The system's code of the last failed call, and its text.
int platformPackError();
std::string platformPackErrorText(int code);
inline constexpr int kPackErrorExists = 17;  // EEXIST, ERROR_FILE_EXISTS mapped to it
// Writes UTF-8 text to standard output (or error).
void platformPackPrint(bool toError, const std::string& text);
// An environment variable's value; false when it is not set.
bool platformPackEnvironment(const char* name, std::string& value);
// Now, as the system stamps a file's change: once it returns, any change
// bears a later time than the one it gives.
int64_t platformPackNow();
// A moment as local date and time, "22.12.2026 12:00:00".
std::string platformPackShowTime(int64_t moment);
// The system's directory separator.
char platformPackSeparator();
// Whether this is Windows as the packer sees it: lists with \ and CR LF whose
// names are always UTF-8, and every archive written by the installed 7-Zip;
// else POSIX, names of any bytes, tar and Info-ZIP.
bool platformPackWindowsStyle();
// A zip member's name stored without the UTF-8 flag as this system's name:
// on Windows in the OEM code page (as 7-Zip writes it), on POSIX its bytes.
std::string platformPackZipOldName(const std::string& stored);
// A moment as 7-Zip's listing shows it (the local clock's reading taken as
// UTC, shifted as the system shifts now) as the moment itself.
int64_t platformPackFromShownLocal(int64_t shown);

// Creates `path` as a new file, read and write for its owner alone whatever
// the umask, never through a link at its name; kNoPackHandle when it cannot
// (kPackErrorExists when something stands there).
PackHandle platformPackCreateNew(const std::string& path);
// Opens an existing file for reading, not through a link at its name.
PackHandle platformPackOpenRead(const std::string& path);
// Reads up to `count` bytes from the current position; `got` 0 at the end.
bool platformPackRead(PackHandle file, char* bytes, size_t count, size_t& got);
bool platformPackReadAt(PackHandle file, uint64_t offset, char* bytes, size_t count, size_t& got);
bool platformPackWrite(PackHandle file, const char* bytes, size_t count);
bool platformPackRewind(PackHandle file);
bool platformPackStatus(PackHandle file, PackStatus& status);
// Puts the file's data on the disk.
bool platformPackFlush(PackHandle file);
// Lets the owner's group read the file too (0640), less where the umask says
// so, never more.
bool platformPackShareWithGroup(PackHandle file);
void platformPackClose(PackHandle file);
// Removes the file at `path` while it is the one `status` describes.
bool platformPackRemoveIfSame(const std::string& path, const PackStatus& status);
// Puts the directory entry of `path` on the disk.
bool platformPackFlushDirectoryOf(const std::string& path);
// Whether anything (a link too) stands at `path`.
bool platformPackExists(const std::string& path);
// The names in a directory, "." and ".." left out.
bool platformPackListDirectory(const std::string& directory, std::vector<std::string>& names);

// A list line's file as deletion reaches it: from the current directory, each
// directory part opened without following a link, the last part taken as
// itself.
struct PackReached {
  enum class Outcome : unsigned char {
    reached,      // `status` holds it; a file is open in `file`, a link's target text in `target`
    nothing,      // nothing stands there, nor at a directory on the way
    throughLink,  // a directory part is a link (or no directory): deletion cannot reach it
    failed,       // it could not be looked at: `error` says why
  };
  Outcome outcome = Outcome::failed;
  PackStatus status;
  PackHandle file = kNoPackHandle;
  std::string target;
  int error = 0;
};
PackReached platformPackReach(const std::string& relative);

// Restore: below the directory `root`, which must exist, makes the directories
// of `relative` as needed, without following a link in them, and a new file or
// link at its end; never over anything that stands there.
PackHandle platformPackCreateBelow(const std::string& root, const std::string& relative);
bool platformPackLinkBelow(const std::string& root, const std::string& relative, const std::string& target);
// Sets the last write (and last access) of what stands at `relative` below `root`, a link as itself.
bool platformPackSetTimeBelow(const std::string& root, const std::string& relative, int64_t lastWrite);
// Makes a directory; true when one stands there already.
bool platformPackMakeDirectory(const std::string& path);

// An archive that its archiver writes by name: into a new directory that
// only its owner may enter, beside the archive's place; false when something
// stands there (kPackErrorExists) or it cannot be made.
bool platformPackMakePrivateDirectory(const std::string& path);
bool platformPackRemoveDirectory(const std::string& path);
// Opens the finished file for reading while no one may write it;
// other readers may.
PackHandle platformPackOpenFinished(const std::string& path);
// Moves the file open in `file` (at `from`, which `status` describes) to
// `to`, where nothing may stand (kPackErrorExists when something does),
// and gives it open for writing there: never over another file. `file` is
// closed either way.
PackHandle platformPackPlaceNew(PackHandle file, const std::string& from, const PackStatus& status,
                                const std::string& to);

// Archivers. A program named without a directory is looked up at its fixed
// installed place where it has one (Windows: 7z in %ProgramFiles%\7-Zip), then
// in the absolute entries of the search path, never in the current directory.
bool platformPackFindProgram(const std::string& name, std::string& path);
// Where platformPackFindProgram looks for `name`, for the message that it is missing.
std::string platformPackProgramPlaces(const std::string& name);
// A pipe whose ends are not inherited except where handed to a child.
bool platformPackPipe(PackHandle& readEnd, PackHandle& writeEnd);
struct PackChild {
  intptr_t id = -1;
};
// Starts `program` with `arguments` (argv[0] first), standard input from
// `input` and output to `output` (kNoPackHandle: ours), standard error ours;
// it inherits nothing else of ours but what tagesbund handed down (the tree's
// lock), and it ends when we end.
bool platformPackStart(const std::string& program, const std::vector<std::string>& arguments, PackHandle input,
                       PackHandle output, PackChild& child);
// Waits for the child's end: its exit code (128 + N for signal N).
int platformPackWait(PackChild& child);

// The program's entry, with its arguments as bytes (the program's name left out).
int tagesbundPackMain(const std::vector<std::string>& arguments);
