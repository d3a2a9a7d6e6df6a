#include <signal.h>

#include "platform_pack.h"

int main(int argc, char** argv) {
  // A closed reader of our output must not end the run between archive and proof.
  signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return tagesbundPackMain(arguments);
}
