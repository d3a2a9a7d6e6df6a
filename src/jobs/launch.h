#pragma once

#include "platform_win32.h"

// Starts the packer of every job (`count` of them) in job-list order, each
// after its "Starte" line, and returns once every started packer has ended.
// Gives back a list (to free with delete[]) whose i-th entry is the process
// of the i-th job, none for a job not started. At most as many
// packers run at once as the machine has processors, and two jobs that may
// write one archive (shareAnArchive) never run at once. A packer that cannot
// be started ends the program with exit code 2.
HANDLE* launchPackers(int count);

// What a driver says last when a packer cannot be started, after the reason
// and before the program ends with 2 (it may end the program itself); none
// unless set.
void setLastWordsOnFailedStart(void (*words)());
