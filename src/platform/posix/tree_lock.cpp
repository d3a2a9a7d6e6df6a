// One pass per tree: an exclusive flock on the tree directory itself, held
// for the pass and inherited by every packer, so that it lasts while any
// packer of the pass runs, also after the program was stopped.
#include "tree_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform.h"

namespace {

int heldLock = -1;
// The tree, opened at the first try and kept for the next ones.
int tree = -1;

bool ownerOf(const std::string& path, uid_t& owner) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  owner = st.st_uid;
  return true;
}

// Whether the process holds a flock on the tree through one of its
// descriptors; false also when it cannot be looked into, which `hidden` then says.
bool holdsTheLock(const std::string& process, const struct stat& treeStatus, bool& hidden) {
  hidden = false;
  DIR* fds = opendir((process + "/fd").c_str());
  if (fds == nullptr) {
    hidden = errno == EACCES || errno == EPERM;
    return false;
  }
  bool holds = false;
  while (const dirent* entry = readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    struct stat st {};
    if (stat((process + "/fd/" + entry->d_name).c_str(), &st) != 0) continue;
    if (!S_ISDIR(st.st_mode) || st.st_dev != treeStatus.st_dev || st.st_ino != treeStatus.st_ino) continue;
    // A descriptor's details name the locks taken through it, one "lock:" line each.
    FILE* info = fopen((process + "/fdinfo/" + entry->d_name).c_str(), "re");
    if (info == nullptr) continue;
    char line[256];
    while (!holds && fgets(line, sizeof line, info) != nullptr) {
      holds = std::strncmp(line, "lock:", 5) == 0 && std::strstr(line, " FLOCK ") != nullptr;
    }
    fclose(info);
    if (holds) break;
  }
  closedir(fds);
  return holds;
}

// The processes that hold a flock on the tree as the system's lock table
// names them: the process that took it, which may have ended since (its
// packers hold it then).
std::vector<long> lockTakers(const struct stat& treeStatus) {
  std::vector<long> takers;
  FILE* locks = fopen("/proc/locks", "re");
  if (locks == nullptr) return takers;
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, " %02x:%02x:%llu ", major(treeStatus.st_dev), minor(treeStatus.st_dev),
                static_cast<unsigned long long>(treeStatus.st_ino));
  char line[256];
  while (fgets(line, sizeof line, locks) != nullptr) {
    // "N: FLOCK  ADVISORY  WRITE PID MAJ:MIN:INODE START END"; a waiter has "->" after N.
    if (std::strstr(line, "->") != nullptr || std::strstr(line, " FLOCK ") == nullptr) continue;
    const char* at = std::strstr(line, wanted);
    if (at == nullptr) continue;
    const char* pid = at;
    while (pid > line && pid[-1] != ' ') --pid;
    takers.push_back(std::strtol(pid, nullptr, 10));
  }
  fclose(locks);
  return takers;
}

// Whether a process of our own user, or of the administrator, holds the
// tree's lock: only such a holder is waited for, so that no other user can
// keep a tree from being packed by holding a lock on it.
bool heldByUsOrTheAdministrator(const struct stat& treeStatus) {
  const uid_t us = geteuid();
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return false;
  std::vector<long> hidden;
  bool held = false;
  while (const dirent* entry = readdir(processes)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const std::string process = std::string("/proc/") + entry->d_name;
    uid_t owner = 0;
    if (!ownerOf(process, owner) || (owner != us && owner != 0)) continue;
    bool closed = false;
    if (holdsTheLock(process, treeStatus, closed)) {
      held = true;
      break;
    }
    if (closed) hidden.push_back(std::strtol(entry->d_name, nullptr, 10));
  }
  closedir(processes);
  if (held) return true;
  // The administrator's processes are closed to a plain user: one of them
  // that the lock table names as the lock's taker is taken at its word.
  for (long taker : lockTakers(treeStatus)) {
    for (long process : hidden) {
      if (process == taker) return true;
    }
  }
  return false;
}

}  // namespace

int posix::treeLockDescriptor() { return heldLock; }

bool platformLockTree() {
  if (heldLock >= 0) return true;
  if (tree < 0) {
    tree = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Above the standard three, which a packer's start replaces (a program started with one closed).
    if (tree >= 0 && tree < 3) {
      const int above = fcntl(tree, F_DUPFD_CLOEXEC, 3);
      close(tree);
      tree = above;
    }
  }
  // A tree we cannot open is one nobody can lock against us either.
  if (tree < 0) return true;
  int result;
  do {
    result = flock(tree, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    heldLock = tree;
    return true;
  }
  struct stat treeStatus {};
  if (errno == EWOULDBLOCK && fstat(tree, &treeStatus) == 0 && heldByUsOrTheAdministrator(treeStatus)) return false;
  // Not to be had, or held by another user: go on without it.
  close(tree);
  tree = -1;
  return true;
}

void platformUnlockTree() {
  if (heldLock < 0) return;
  // Closed, not unlocked: the lock belongs to the open description, which a
  // packer's leftover may share, and it is to last while such a one runs.
  close(heldLock);
  heldLock = -1;
  tree = -1;
}
