// The floor of starting packers: what starting and reaping the processes
// alone costs the starter, as the pass runs them (at most `parallel` at once).
//
//   floor_spawn PROGRAM JOBS PARALLEL
//
// Starts PROGRAM (an absolute path) JOBS times with two words by vfork and
// exec, reaps each, and prints the starter's own CPU seconds per job.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

double ownCpu() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: floor_spawn PROGRAM JOBS PARALLEL\n");
    return 2;
  }
  char* const program = argv[1];
  const long jobs = std::atol(argv[2]);
  const long parallel = std::atol(argv[3]);
  char first[] = "a";
  char second[] = "b";
  char* words[] = {program, first, second, nullptr};
  const double start = ownCpu();
  long running = 0;
  for (long job = 0; job < jobs; ++job) {
    if (running >= parallel && wait(nullptr) > 0) --running;
    const pid_t child = vfork();
    if (child == 0) {
      execv(program, words);
      _exit(127);
    }
    if (child < 0) return 1;
    ++running;
  }
  while (running > 0 && wait(nullptr) > 0) --running;
  std::printf("%.9f\n", (ownCpu() - start) / static_cast<double>(jobs));
  return 0;
}
