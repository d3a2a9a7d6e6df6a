#include "internal.h"

int main(int argc, char** argv) {
  posix::setCommandLine(posix::joinArguments(argc, argv));
  tagesbundMain();
}
