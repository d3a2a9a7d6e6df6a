// One pass over the tree, step by step. runPass takes the steps in their
// order; a program of one pass calls the same functions.
#pragma once

#include "platform_win32.h"

struct PeriodJob;

// Lock: takes the tree's lock for the coming pass, waiting while a pass of
// another start, or a packer of one, still works on the tree; another user's
// lock is named and not waited for. The lock lasts until platformUnlockTree
// or the end of the process.
void awaitTree();
// The search message and a fresh pass record: its current period, and in
// list mode its list directory made.
void startPass();
// Walk: the tree, its exclusion patterns read, at below-normal thread
// priority, into the pass's jobs.
void walkTree();
// Delete: the files that the lists of the jobs from `first` up to `stop`
// name, of each job whose packer succeeded, when deletion is asked for;
// all lists of a group together, in the order the walk found the files.
void deleteArchivedFiles(PeriodJob* first, const PeriodJob* stop = nullptr);
// Remove lists: every job's list files and the list directory, unless kept.
void removeLists();
// The job list freed: the pass is over.
void endPass();

// Lock, walk, close the lists, statistics, launch and wait, delete, remove
// the lists: one pass. Gives back whether every packer succeeded, and in
// `elapsedText` of `room` characters the time the pass took (the wait for the
// lock not counted). The tree stays locked: the caller gives it up.
bool runPass(LPWSTR elapsedText, int room);
