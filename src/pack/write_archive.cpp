#include "pack/write_archive.h"

#include "pack/text.h"
#include "pack/tools.h"

namespace {

constexpr int kLastNumber = 9999;

}  // namespace

bool pack::findTools(const Format& format, Tools& tools) {
  if (!findTool(format.zip ? "zip" : "tar", tools.archiver)) return false;
  return format.compressor == nullptr || findTool(format.compressor, tools.compressor);
}

bool pack::createArchive(const std::string& base, const Format& format, Archive& archive) {
  for (int number = 1; number <= kLastNumber; ++number) {
    const std::string path = base + "." + std::to_string(number) + "." + format.name;
    const PackHandle file = platformPackCreateNew(path);
    if (file != kNoPackHandle) {
      archive.path = path;
      archive.file = file;
      platformPackStatus(file, archive.status);
      return true;
    }
    const int error = platformPackError();
    if (error != kPackErrorExists) {
      complain("tagesbund-pack: Archiv »" + shown(path) + "« nicht anzulegen: " + platformPackErrorText(error) + "\n");
      return false;
    }
  }
  complain("tagesbund-pack: Alle Namen »" + shown(base) + ".1." + format.name + "« bis ." +
           std::to_string(kLastNumber) + " sind vergeben\n");
  return false;
}

bool pack::fillArchive(const Format& format, const Tools& tools, const std::vector<std::string>& names,
                       const Archive& archive) {
  PackHandle namesRead = kNoPackHandle, namesWrite = kNoPackHandle;
  PackHandle dataRead = kNoPackHandle, dataWrite = kNoPackHandle;
  const bool compressed = format.compressor != nullptr;
  if (!platformPackPipe(namesRead, namesWrite) || (compressed && !platformPackPipe(dataRead, dataWrite))) {
    complain("tagesbund-pack: Keine Pipe: " + platformPackErrorText(platformPackError()) + "\n");
    platformPackClose(namesRead);
    platformPackClose(namesWrite);
    return false;
  }
  std::vector<std::string> arguments;
  std::string feed;
  if (format.zip) {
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
  const int allowed = format.zip ? 0 : 1;
  if (codes[0] > allowed) {
    complain("tagesbund-pack: »" + shown(tools.archiver) + "« endete mit Ergebniskode " + std::to_string(codes[0]) +
             "\n");
    return false;
  }
  if (compressed && codes[1] != 0) {
    complain("tagesbund-pack: »" + shown(tools.compressor) + "« endete mit Ergebniskode " + std::to_string(codes[1]) +
             "\n");
    return false;
  }
  return true;
}

void pack::removeArchive(Archive& archive) {
  if (archive.file == kNoPackHandle) return;
  platformPackClose(archive.file);
  archive.file = kNoPackHandle;
  if (!platformPackRemoveIfSame(archive.path, archive.status)) {
    complain("tagesbund-pack: Begonnenes Archiv »" + shown(archive.path) +
             "« nicht entfernt: " + platformPackErrorText(platformPackError()) + "\n");
  }
}
