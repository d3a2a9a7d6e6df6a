#include "pack/identities.h"

#include <cstring>
#include <memory>

#include "deletion/identity_record.h"
#include "deletion/list_reader.h"
#include "pack/text.h"
#include "platform_own.h"
#include "platform_win32.h"

namespace {

PlatformFileFields fieldsOf(const PackIdentity& identity) {
  PlatformFileFields fields{};
  fields.size = identity.size;
  fields.lastWrite = identity.lastWrite;
  fields.device = identity.device;
  fields.inode = identity.inode;
  fields.changeTime = identity.changeTime;
  return fields;
}

IdentityRecord recordOf(const pack::ListIdentities& identities, size_t line) {
  IdentityRecord record{};
  std::memcpy(&record, identities.records.data() + line * sizeof record, sizeof record);
  return record;
}

// The proof file's name as this packer's layer takes names.
std::string proofPathOf(const std::string& list) {
  std::string path = list;
  for (const WCHAR* c = kProofSuffix; *c != 0; ++c) path += static_cast<char>(*c);
  return path;
}

}  // namespace

void pack::readIdentities(const std::string& list, const std::vector<std::string>& lines, ListIdentities& identities) {
  identities = ListIdentities{};
  WCHAR path[MAX_PATH];
  if (MultiByteToWideChar(CP_UTF8, 0, list.c_str(), -1, path, MAX_PATH) == 0) return;
  const auto reader = std::make_unique<ListReader>();
  DWORD error = ERROR_SUCCESS;
  if (!openListReader(*reader, path, error)) return;
  identities.present = true;
  for (const std::string& line : lines) {
    if (nextListed(*reader) != ListedStep::file || line != reader->line) break;
    const char* bytes = reinterpret_cast<const char*>(&reader->record);
    identities.records.insert(identities.records.end(), bytes, bytes + sizeof reader->record);
  }
  closeListReader(*reader);
}

size_t pack::recordCount(const ListIdentities& identities) {
  return identities.records.size() / sizeof(IdentityRecord);
}

bool pack::sameAsRecorded(const PackIdentity& now, const ListIdentities& identities, size_t line) {
  return sameFile(fieldsOf(now), recordOf(identities, line).identity);
}

bool pack::writeProof(const std::string& list, const ListIdentities& identities, const std::vector<bool>& proven) {
  std::vector<char> proof;
  proof.reserve(recordCount(identities) * sizeof(ProvenRecord));
  for (size_t i = 0; i < recordCount(identities); ++i) {
    const ProvenRecord record{recordOf(identities, i), i < proven.size() && proven[i] ? 1u : 0u};
    const char* bytes = reinterpret_cast<const char*>(&record);
    proof.insert(proof.end(), bytes, bytes + sizeof record);
  }
  const std::string path = proofPathOf(list);
  const PackHandle file = platformPackCreateNew(path);
  const bool written = file != kNoPackHandle && platformPackWrite(file, proof.data(), proof.size());
  const int error = platformPackError();
  if (file != kNoPackHandle) platformPackClose(file);
  if (written) return true;
  complain("tagesbund-pack: Nachweis »" + shown(path) +
           "« für die Löschung nicht geschrieben: " + platformPackErrorText(error) + "\n");
  return false;
}
