// Starting a child process: what it takes along of ours, and the errno of a failed exec brought back.
#pragma once

#include <sys/types.h>

namespace posix {

// What a child keeps of ours besides the start every child gets: every signal at its default action (an exec keeps
// only what is ignored, such as our SIGPIPE or what nohup set) and none blocked.
struct ChildSetup {
  int input = -1;            // its standard input; -1: ours, or /dev/null with nullInput
  int output = -1;           // its standard output; -1: ours
  bool nullInput = false;    // /dev/null as its standard input
  bool endsWithUs = false;   // killed when we end
  bool ownSession = false;   // a session of its own
  bool idle = false;         // the lowest processor and disk priority
  bool closeOthers = false;  // no descriptor of ours beyond the standard three and `inherited`
  int inherited = -1;        // one more descriptor it keeps
};

// Starts `program` with `argv` (null-ended); 0 once it runs, else the errno of its failed start, the child reaped.
int startChild(const char* program, char* const* argv, const ChildSetup& setup, pid_t& child);

}  // namespace posix
