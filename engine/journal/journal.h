// SPDX-License-Identifier: GPL-3.0-or-later
// The run journal: what a run changed on disk, one plain-text file per run, written as the run goes
// so that a run killed at any moment leaves every operation it completed on record.
//
// Every operation is recorded twice: a line saying what is about to happen, with the clock time,
// before the operation, and a line with its outcome and the clock time after. The lines go straight
// into the file's pages as they are made (see platform::JournalFile), so they outlive a killed
// process; they reach the disk with the run's own flushes (a batch of copies is on disk before its
// sources go) or when the system writes them back. Nothing is flushed for the journal alone: a
// flush at a run's start would wait for everything the file system has pending. An operation whose
// outcome line is missing was cut short: the undo checks the disk to learn whether it happened.
//
// What proves later that a file is still the one the run placed: its size and last-write time where
// they are recorded (copies, deletions, the trash, and moves on file systems whose status-change
// time cannot be trusted), otherwise its status-change time, which a rename sets and every later
// write, rename, link or attribute change moves on: a file whose status changed no later than the
// operation's outcome line is untouched since. Moves need no system call of their own that way.
#pragma once

// The journal's units: the file format, a journal read back, where journals are kept, the writer,
// and the run's file operations that record themselves.
#include "engine/journal/journal_files.h"
#include "engine/journal/journal_format.h"
#include "engine/journal/journal_writer.h"
#include "engine/journal/journaling_file_ops.h"
#include "engine/journal/run_journal.h"
