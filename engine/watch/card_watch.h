// SPDX-License-Identifier: GPL-3.0-or-later
// Watching for cards: the mount table kept open, and after each change the new mounts that hold an
// enabled search folder of the job. Both the runner's --watch and the window's "run when a card is
// inserted" use it; each waits on fd() in its own way (poll, or the window's event loop).
#pragma once

#include <string>
#include <system_error>
#include <vector>

#include "engine/watch/card_mounts.h"
#include "model/job_tables.h"
#include "platform/mount_table.h"
#include "platform/whole_file.h"

namespace pelkano {

// The job's enabled search folders, in the list's order.
std::vector<std::string> EnabledSearchFolders(const JobTables& tables);

// The cards a run gathers from (see SeparateCards), by the mount table as it is now: those of
// searchFolders that lie apart from every one of destinations. None when the table cannot be read.
std::vector<Card> CardsOfRun(const std::vector<std::string>& searchFolders,
                             const std::vector<std::string>& destinations);

class CardWatch {
  public:
    // Opens the mount table and reads it: what is mounted now never starts a run (searchFolders:
    // the job's enabled search folders, to know the cards mounted now by their unique ids). Returns
    // the reason when the table cannot be opened or read; the watch is then not started.
    std::error_code Start(const std::vector<std::string>& searchFolders = {},
                          const std::string& tablePath = "/proc/self/mountinfo");
    bool started() const { return table_.open(); }
    void Stop() { table_.Close(); }

    // Readable as POLLPRI when the table changed (see platform::MountTable::fd).
    int fd() const { return table_.fd(); }
    // Sleeps until the table changes or stopFd is readable (see platform::MountTable::Wait).
    platform::MountTable::Wake Wait(int stopFd) const { return table_.Wait(stopFd); }

    // Reads the table again: the mounts new since the last reading that hold one of searchFolders
    // (the job's enabled search folders; those that cannot be reached now are passed over). The
    // mounts read become the known ones, whatever is returned: a card is offered once per mounting.
    // On a read failure returns none and keeps the known mounts; error says why.
    std::vector<Card> TakeNewCards(const std::vector<std::string>& searchFolders,
                                   std::error_code* error = nullptr);

    // Every mount the last TakeNewCards found new, cards or not, in the table's order.
    const std::vector<MountEntry>& lastNewMounts() const { return lastNewMounts_; }

    // Under the job's lock: drops the cards another watcher of the same job claimed since they
    // appeared, and notes the others in the lock file as claimed by this one. Returns the cards
    // left, which this watcher then gathers. When the notes cannot be read or written, the cards
    // are all kept (a second watcher may then gather them again, which a lost card is worse than).
    std::vector<Card> ClaimCards(platform::FileLock& lock, std::vector<Card> cards) const;

  private:
    platform::MountTable table_;
    std::vector<MountEntry> known_;
    std::vector<MountEntry> lastNewMounts_;
    std::vector<HeldMount> held_;
    int64_t lastReadAt_ = 0;
};

}  // namespace pelkano
