#include "pack/write_archive.h"

#include "pack/text.h"
#include "pack/tools.h"

namespace {

using Container = pack::Format::Container;

constexpr int kLastNumber = 9999;
constexpr int kLastStaging = 99;

// Where 7-Zip writes every archive (Windows); else tar, its compressors and Info-ZIP.
bool bySevenZip() { return platformPackWindowsStyle(); }

std::string numbered(const std::string& base, int number, const pack::Format& format) {
  return base + "." + std::to_string(number) + "." + format.name;
}

void cannotMake(const std::string& path, int error) {
  pack::complain("tagesbund-pack: Archiv »" + pack::shown(path) + "« nicht anzulegen: " + platformPackErrorText(error) +
                 "\n");
}

void allTaken(const std::string& base, const pack::Format& format) {
  pack::complain("tagesbund-pack: Alle Namen »" + pack::shown(base) + ".1." + format.name + "« bis ." +
                 std::to_string(kLastNumber) + " sind vergeben\n");
}

// The private directory beside the archive's place; its name ends as the
// exclusions do (*.$$$), so that one left by a killed run is never packed.
bool makeStaging(const std::string& base, pack::Archive& archive) {
  for (int number = 1; number <= kLastStaging; ++number) {
    const std::string path = base + ".pack-" + std::to_string(number) + ".$$$";
    if (platformPackMakePrivateDirectory(path)) {
      archive.staging = path;
      return true;
    }
    const int error = platformPackError();
    if (error != kPackErrorExists) {
      pack::complain("tagesbund-pack: Verzeichnis »" + pack::shown(path) +
                     "« nicht anzulegen: " + platformPackErrorText(error) + "\n");
      return false;
    }
  }
  pack::complain("tagesbund-pack: Alle Namen »" + pack::shown(base) + ".pack-1.$$$« bis -" +
                 std::to_string(kLastStaging) + " sind vergeben\n");
  return false;
}

std::string inStaging(const pack::Archive& archive, const char* name) {
  return archive.staging + platformPackSeparator() + name;
}

// The names for 7-Zip's list file, one a line in UTF-8 with the system's line end.
bool writeNames(const std::vector<std::string>& names, pack::Archive& archive) {
  archive.namesFile = inStaging(archive, "names.$$$");
  const PackHandle file = platformPackCreateNew(archive.namesFile);
  if (file == kNoPackHandle) {
    cannotMake(archive.namesFile, platformPackError());
    archive.namesFile.clear();
    return false;
  }
  std::string text;
  for (const std::string& name : names) text += name + "\r\n";
  const bool written =
      platformPackStatus(file, archive.namesStatus) && platformPackWrite(file, text.data(), text.size());
  const int error = platformPackError();
  platformPackClose(file);
  if (!written) cannotMake(archive.namesFile, error);
  return written;
}

bool checkCodes(const pack::Tools& tools, const std::vector<int>& codes, int allowed) {
  if (codes[0] > allowed) {
    pack::complain("tagesbund-pack: »" + pack::shown(tools.archiver) + "« endete mit Ergebniskode " +
                   std::to_string(codes[0]) + "\n");
    return false;
  }
  if (codes.size() > 1 && codes[1] != 0) {
    pack::complain("tagesbund-pack: »" + pack::shown(tools.compressor) + "« endete mit Ergebniskode " +
                   std::to_string(codes[1]) + "\n");
    return false;
  }
  return true;
}

// 7-Zip: names from a list file in UTF-8 taken as they are (no wildcards),
// links as links, files open for writing read too, no progress shown; in a
// zip every name in UTF-8 (else 7-Zip takes the OEM code page where it can).
bool fillBySevenZip(const pack::Format& format, const pack::Tools& tools, const std::vector<std::string>& names,
                    pack::Archive& archive) {
  if (!writeNames(names, archive)) return false;
  const std::string listed = "-i@" + archive.namesFile;
  pack::Pipeline pipeline;
  bool started = false;
  if (format.container == Container::sevenZip) {
    // Its 7z is not written to a stream: by name, in the private directory.
    started = pipeline.start(tools.archiver,
                             {"7z", "a", "-t7z", "-bso0", "-bsp0", "-scsUTF-8", "-spd", "-snl", "-ssw", "-bd", "-y",
                              listed, "--", archive.path},
                             kNoPackHandle, kNoPackHandle);
  } else {
    started = pipeline.start(tools.archiver,
                             {"7z", "a", "-tzip", "-mcu=on", "-so", "-an", "-bso0", "-bsp0", "-scsUTF-8", "-spd",
                              "-snl", "-ssw", "-bd", "-y", listed},
                             kNoPackHandle, archive.file);
  }
  const std::vector<int> codes = pipeline.wait();
  // 7-Zip's 1 (a warning: a file gone or not readable) leaves the proof to judge each file.
  if (!started || !checkCodes(tools, codes, 1)) return false;
  if (format.container != Container::sevenZip) return true;
  archive.file = platformPackOpenFinished(archive.path);
  if (archive.file == kNoPackHandle || !platformPackStatus(archive.file, archive.status)) {
    pack::complain("tagesbund-pack: Archiv »" + pack::shown(archive.path) +
                   "« nicht lesbar: " + platformPackErrorText(platformPackError()) + "\n");
    return false;
  }
  archive.staged = true;
  return true;
}

}  // namespace

bool pack::findTools(const Format& format, Tools& tools) {
  if (bySevenZip()) return findTool("7z", tools.archiver);
  if (!findTool(format.container == Container::zip ? "zip" : "tar", tools.archiver)) return false;
  return format.compressor == nullptr || findTool(format.compressor, tools.compressor);
}

bool pack::createArchive(const std::string& base, const Format& format, Archive& archive) {
  archive = Archive();
  if (bySevenZip() && !makeStaging(base, archive)) return false;
  if (format.container == Container::sevenZip) {
    archive.path = inStaging(archive, "archive.$$$");
    return true;
  }
  for (int number = 1; number <= kLastNumber; ++number) {
    const std::string path = numbered(base, number, format);
    const PackHandle file = platformPackCreateNew(path);
    if (file != kNoPackHandle) {
      archive.path = path;
      archive.file = file;
      platformPackStatus(file, archive.status);
      return true;
    }
    const int error = platformPackError();
    if (error != kPackErrorExists) {
      cannotMake(path, error);
      endStaging(archive);
      return false;
    }
  }
  allTaken(base, format);
  endStaging(archive);
  return false;
}

bool pack::fillArchive(const Format& format, const Tools& tools, const std::vector<std::string>& names,
                       Archive& archive) {
  if (bySevenZip()) return fillBySevenZip(format, tools, names, archive);
  PackHandle namesRead = kNoPackHandle, namesWrite = kNoPackHandle;
  PackHandle dataRead = kNoPackHandle, dataWrite = kNoPackHandle;
  const bool compressed = format.compressor != nullptr;
  if (!platformPackPipe(namesRead, namesWrite) || (compressed && !platformPackPipe(dataRead, dataWrite))) {
    complain("tagesbund-pack: Keine Pipe: " + platformPackErrorText(platformPackError()) + "\n");
    platformPackClose(namesRead);
    platformPackClose(namesWrite);
    return false;
  }
  const bool zip = format.container == Container::zip;
  std::vector<std::string> arguments;
  std::string feed;
  if (zip) {
    // Names from standard input, never options or wildcards; links as links.
    arguments = {"zip", "-q", "-y", "-nw", "-", "-@"};
    for (const std::string& name : names) feed += name + "\n";
  } else {
    // Each name verbatim, never an option, never unquoted; no link followed,
    // no directory walked; a hard link packed with its content.
    arguments = {"tar",
                 "--create",
                 "--format=gnu",
                 "--file=-",
                 "--no-recursion",
                 "--hard-dereference",
                 "--verbatim-files-from",
                 "--no-unquote",
                 "--null",
                 "--files-from=-"};
    for (const std::string& name : names) {
      feed += name;
      feed += '\0';
    }
  }
  Pipeline pipeline;
  bool started = pipeline.start(tools.archiver, arguments, namesRead, compressed ? dataWrite : archive.file);
  platformPackClose(namesRead);
  platformPackClose(dataWrite);
  if (started && compressed)
    started = pipeline.start(tools.compressor, {format.compressor, "-c"}, dataRead, archive.file);
  platformPackClose(dataRead);
  if (started) platformPackWrite(namesWrite, feed.data(), feed.size());
  platformPackClose(namesWrite);
  const std::vector<int> codes = pipeline.wait();
  if (!started) return false;
  // tar's 1 ("file changed as we read it") leaves the proof to judge each file.
  return checkCodes(tools, codes, zip ? 0 : 1);
}

bool pack::placeArchive(const std::string& base, const Format& format, Archive& archive) {
  if (!archive.staged) return true;
  for (int number = 1; number <= kLastNumber; ++number) {
    const std::string path = numbered(base, number, format);
    const PackHandle placed = platformPackPlaceNew(archive.file, archive.path, archive.status, path);
    if (placed != kNoPackHandle) {
      archive.file = placed;
      archive.path = path;
      archive.staged = false;
      endStaging(archive);
      return true;
    }
    const int error = platformPackError();
    // The reader was closed for the move; reopened, the staged archive is still ours to remove.
    archive.file = platformPackOpenFinished(archive.path);
    if (error != kPackErrorExists) {
      cannotMake(path, error);
      return false;
    }
  }
  allTaken(base, format);
  return false;
}

void pack::endStaging(Archive& archive) {
  if (archive.staging.empty()) return;
  if (!archive.namesFile.empty()) platformPackRemoveIfSame(archive.namesFile, archive.namesStatus);
  archive.namesFile.clear();
  if (!platformPackRemoveDirectory(archive.staging)) {
    complain("tagesbund-pack: Verzeichnis »" + shown(archive.staging) +
             "« nicht entfernt: " + platformPackErrorText(platformPackError()) + "\n");
  }
  archive.staging.clear();
}

void pack::removeArchive(Archive& archive) {
  if (archive.file != kNoPackHandle || archive.staged) {
    platformPackClose(archive.file);
    archive.file = kNoPackHandle;
    if (!platformPackRemoveIfSame(archive.path, archive.status)) {
      complain("tagesbund-pack: Begonnenes Archiv »" + shown(archive.path) +
               "« nicht entfernt: " + platformPackErrorText(platformPackError()) + "\n");
    }
  } else if (!archive.staging.empty() && platformPackExists(archive.path)) {
    // 7-Zip failed: what it began in our private directory is its own.
    PackHandle begun = platformPackOpenFinished(archive.path);
    PackStatus status;
    if (begun != kNoPackHandle && platformPackStatus(begun, status)) {
      platformPackClose(begun);
      platformPackRemoveIfSame(archive.path, status);
    } else {
      platformPackClose(begun);
    }
  }
  archive.staged = false;
  endStaging(archive);
}
