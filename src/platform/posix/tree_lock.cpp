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

// Whose the tree's lock is, as far as the processes show it. Only a holder of
// our own user or of the administrator is waited for, so that no other user
// can keep a tree from being packed by holding a lock on it.
PlatformTreeLock holderOf(const struct stat& treeStatus) {
  const uid_t us = geteuid();
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return PlatformTreeLock::unseen;
  struct Hidden {
    long process;
    uid_t owner;
  };
  std::vector<Hidden> hidden;
  bool ours = false;
  bool others = false;
  while (const dirent* entry = readdir(processes)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const std::string process = std::string("/proc/") + entry->d_name;
    uid_t owner = 0;
    if (!ownerOf(process, owner)) continue;
    bool closed = false;
    if (holdsTheLock(process, treeStatus, closed)) {
      if (owner == us || owner == 0) {
        ours = true;
        break;
      }
      others = true;
    }
    if (closed) hidden.push_back(Hidden{std::strtol(entry->d_name, nullptr, 10), owner});
  }
  closedir(processes);
  if (ours) return PlatformTreeLock::held;
  if (others) return PlatformTreeLock::anotherUser;
  // Other users' processes, and the administrator's, are closed to a plain
  // user: one of them that the lock table names as the lock's taker is taken
  // at its word, and so is its owner.
  for (long taker : lockTakers(treeStatus)) {
    for (const Hidden& process : hidden) {
      if (process.process != taker) continue;
      if (process.owner == us || process.owner == 0) return PlatformTreeLock::held;
      others = true;
    }
  }
  return others ? PlatformTreeLock::anotherUser : PlatformTreeLock::unseen;
}

}  // namespace

int posix::treeLockDescriptor() { return heldLock; }

PlatformTreeLock platformLockTree() {
  if (heldLock >= 0) return PlatformTreeLock::taken;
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
  if (tree < 0) return PlatformTreeLock::taken;
  int result;
  do {
    result = flock(tree, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    heldLock = tree;
    return PlatformTreeLock::taken;
  }
  // A refusal that is no holder's (a file system without locks) leaves none to be had.
  PlatformTreeLock found = PlatformTreeLock::taken;
  if (errno == EWOULDBLOCK) {
    struct stat treeStatus {};
    found = fstat(tree, &treeStatus) == 0 ? holderOf(treeStatus) : PlatformTreeLock::unseen;
  }
  if (found == PlatformTreeLock::taken || found == PlatformTreeLock::anotherUser) {
    close(tree);
    tree = -1;
  }
  return found;
}

void platformUnlockTree() {
  if (heldLock < 0) return;
  // Closed, not unlocked: the lock belongs to the open description, which a
  // packer's leftover may share, and it is to last while such a one runs.
  close(heldLock);
  heldLock = -1;
  tree = -1;
}
