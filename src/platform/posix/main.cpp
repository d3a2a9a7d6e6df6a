#include "internal.h"

int main(int argc, char** argv) {
  posix::setCommandLine(posix::markedArguments(argc, argv), true);
  tagesbundMain();
}
