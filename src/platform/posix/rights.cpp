// Whether unlink would let us remove entries of a directory, asked of the
// directory itself: as the effective user, with its capabilities.
#include "rights.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "internal.h"

namespace {

bool mayOwnAnyFile() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return geteuid() == 0;
  return (data[CAP_FOWNER / 32].effective & (1u << (CAP_FOWNER % 32))) != 0;
}

}  // namespace

posix::EntryRights posix::entryRightsIn(int directory) {
  // Write and search permission, which a read-only or immutable directory denies to root too.
  if (faccessat(directory, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    // What cannot be asked is left to deletion, which asks again.
    return errno == EACCES || errno == EPERM || errno == EROFS ? EntryRights::none : EntryRights::any;
  }
  struct stat st {};
  if (fstat(directory, &st) != 0) return EntryRights::any;
  // A sticky directory of someone else: only the owner of an entry may remove it.
  if ((st.st_mode & S_ISVTX) != 0 && st.st_uid != geteuid() && !mayOwnAnyFile()) return EntryRights::own;
  return EntryRights::any;
}
