#include <signal.h>

#include "internal.h"
#include "platform_own.h"

int main(int argc, char** argv) {
  // A reader of our output that went away must not end the pass: a failed
  // write of a message is ignored as every failed platform call is.
  signal(SIGPIPE, SIG_IGN);
  posix::setCommandLine(posix::markedArguments(argc, argv));
  tagesbundOnceMain();
}
