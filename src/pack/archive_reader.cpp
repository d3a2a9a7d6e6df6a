#include "pack/archive_reader.h"

#include "pack/seven_zip_reader.h"
#include "pack/tar_reader.h"
#include "pack/tools.h"
#include "pack/zip_reader.h"

namespace {

class HandleSource : public pack::ByteSource {
 public:
  explicit HandleSource(PackHandle handle) : handle_(handle) {}
  bool read(char* bytes, size_t count, size_t& got) override { return platformPackRead(handle_, bytes, count, got); }

 private:
  PackHandle handle_;
};

// Reads what is left, so that the writer of a pipe can end.
void drain(PackHandle handle) {
  char bytes[65536];
  size_t got = 0;
  while (platformPackRead(handle, bytes, sizeof bytes, got) && got > 0) {
  }
}

}  // namespace

pack::ReadOutcome pack::readArchive(PackHandle archive, const std::string& path, const Format& format,
                                    MemberVisitor& visitor) {
  ReadOutcome outcome;
  if (format.container == Format::Container::sevenZip) return readSevenZip(path, visitor);
  if (!platformPackRewind(archive)) {
    outcome.fault = "Lesefehler";
    return outcome;
  }
  if (format.container == Format::Container::zip) return readZip(archive, visitor);
  if (format.compressor == nullptr) {
    HandleSource source(archive);
    return readTar(source, visitor);
  }
  std::string program;
  if (!findTool(format.compressor, program)) {
    outcome.fault = std::string("»") + format.compressor + "« fehlt";
    return outcome;
  }
  PackHandle readEnd = kNoPackHandle, writeEnd = kNoPackHandle;
  if (!platformPackPipe(readEnd, writeEnd)) {
    outcome.fault = "keine Pipe: " + platformPackErrorText(platformPackError());
    return outcome;
  }
  Pipeline pipeline;
  const bool started = pipeline.start(program, {format.compressor, "-d", "-c"}, archive, writeEnd);
  platformPackClose(writeEnd);
  if (!started) {
    platformPackClose(readEnd);
    outcome.fault = std::string("»") + format.compressor + "« startet nicht";
    return outcome;
  }
  HandleSource source(readEnd);
  outcome = readTar(source, visitor);
  drain(readEnd);
  platformPackClose(readEnd);
  const std::vector<int> codes = pipeline.wait();
  if (codes.empty() || codes[0] != 0) {
    if (outcome.whole) outcome.fault = std::string("»") + format.compressor + "« meldet einen Fehler";
    outcome.whole = false;
  }
  return outcome;
}
