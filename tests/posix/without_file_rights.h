// Runs a check where file permissions bind, root included: in a child
// process that has given up the capabilities that override them.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

enum class Verdict { holds, fails, cannotDeny };

// `denied` tells whether permissions bind in the child (for instance: opendir
// on a directory of mode 0 fails); `check` is the test proper.
inline Verdict withoutFileRights(const std::function<bool()>& denied, const std::function<bool()>& check) {
  const pid_t child = fork();
  if (child < 0) return Verdict::cannotDeny;
  if (child == 0) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) == 0) {
      for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        const unsigned bit = 1u << (cap % 32);
        data[cap / 32].effective &= ~bit;
        data[cap / 32].permitted &= ~bit;
        data[cap / 32].inheritable &= ~bit;
      }
      syscall(SYS_capset, &header, data);
    }
    // _exit: the child must not run the test framework's exit handlers.
    if (!denied()) _exit(77);
    _exit(check() ? 0 : 1);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return Verdict::fails;
  if (WEXITSTATUS(status) == 77) return Verdict::cannotDeny;
  return WEXITSTATUS(status) == 0 ? Verdict::holds : Verdict::fails;
}
