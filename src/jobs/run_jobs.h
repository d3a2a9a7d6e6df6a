#pragma once

// Reports, starts, awaits and cleans up every job of the pass, emptying the
// job list. True when every packer ended with exit code 0 (and with no jobs).
// A packer that cannot be started ends the program with exit code 2.
bool runJobs();
