#pragma once

// The statistics: a line for each job of the job list, its list files closed
// before. Gives back how many jobs there are.
int printStatistics();

// Starts the `count` jobs' packers, awaits them and reports their exit codes.
// True when every packer ended with exit code 0 (and with no jobs). A packer
// that cannot be started ends the program with exit code 2.
bool runJobs(int count);
