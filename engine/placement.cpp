/*
 * Places files in target folders by move, copy, or copy and later delete, and also deletes or
 * trashes them. PlaceFile builds a destination from the target's folder, partition and counter,
 * and Claim carries out the operation, trying bracketed numbers while the name is taken. A source
 * that must go after its copy waits in pending_ until FinishFolder has flushed the copy and found
 * the source unchanged. The folder descriptors of waiting files must therefore stay open until
 * that call. Outcomes go to the observer, if there is one.
 */
#include "engine/placement.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace pelkano {

namespace {

// Checks the whole length and each piece between slashes. For "/a/b" the pieces are "", "a" and
// "b"; the last one sets slash to the path's size, so start passes the end and the loop stops.
bool FitsPlatformLimits(std::string_view path) {
    if (path.size() > kPathCapacity) {
        return false;
    }
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) {
            slash = path.size();
        }
        if (slash - start > kNameCapacity) {
            return false;
        }
        start = slash + 1;
    }
    return true;
}

std::error_code NameTooLong() {
    return std::make_error_code(std::errc::filename_too_long);
}

}  // namespace

// Keeps a reference to the caller's path, which Next rewrites in place, so the string must outlive
// the sequence. For "a[7].txt" the extension is ".txt", position_ ends at the "[" and n_ is 7;
// empty brackets, as in "a[].txt", count from 0.
UniqueNameSequence::UniqueNameSequence(std::string& path) : path_(path) {
    const std::size_t slash = path_.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = FindChar(std::string_view(path_).substr(nameStart), '.');
    position_ = dot == kNoPosition ? path_.size() : nameStart + dot;
    extension_ = path_.substr(position_);
    // An existing "[digits]" before the extension is replaced rather than followed by a second one.
    if (position_ > nameStart && path_[position_ - 1] == ']') {
        std::size_t p = position_ - 1;
        while (p > nameStart && path_[p - 1] >= '0' && path_[p - 1] <= '9') {
            --p;
        }
        if (p > nameStart && path_[p - 1] == '[') {
            const std::string digits = path_.substr(p, position_ - 1 - p);
            n_ = digits.empty() ? 0 : ReadNumber(digits);
            position_ = p - 1;
        }
    }
}

// Cuts back to position_ before adding the number, so suffixes do not pile up: with n_ at 3,
// "a.txt" becomes "a[3].txt" and then "a[4].txt".
void UniqueNameSequence::Next() {
    path_.resize(position_);
    path_.push_back('[');
    path_.append(std::to_string(n_));
    path_.push_back(']');
    path_.append(extension_);
    ++n_;
}

void Placement::Report(FileAction action, FileFacts& facts, std::string_view destination,
                       std::string_view what, std::error_code error) {
    if (observer_ != nullptr) {
        observer_->OnFile(
            FileEvent{action, facts.folderPath(), facts.name(), destination, what, error});
    }
}

// Loops until the operation ends in anything but file_exists. On return path holds the last name
// tried, and copied tells whether the source is still in place because a copy was made. stamp is
// filled only when a copy is to be followed by deleting the source.
std::error_code Placement::Claim(FileFacts& facts, std::string& path, bool& copied,
                                 platform::FileStat& stamp) {
    const bool move = copyMode_ == kCopyModeMove;
    bool copy = !move;
    bool stamped = copyMode_ == kCopyModeCopy;  // a plain copy deletes nothing
    std::unique_ptr<UniqueNameSequence> sequence;
    for (;;) {
        // Checked on each round, because a bracketed number makes the name longer.
        if (!FitsPlatformLimits(path)) {
            return NameTooLong();
        }
        std::error_code ec;
        if (!copy) {
            ec = ops_.Move(facts.dirFd(), facts.nameZ(), path);
            // A rename cannot cross file systems. From here on this file is copied, also under any
            // further names.
            if (ec == std::errc::cross_device_link) {
                copy = true;
            }
        }
        // The stamp is taken once, before the first copy starts, so that a write during the copy
        // shows up as a difference in FinishFolder.
        if (copy && !stamped) {
            ec = ops_.Stamp(facts.dirFd(), facts.nameZ(), stamp);
            if (ec) {
                return ec;
            }
            stamped = true;
        }
        if (copy) {
            ec = ops_.Copy(facts.dirFd(), facts.nameZ(), path);
        }
        // The operation itself reports a taken name, so there is no separate check that could be
        // out of date by the time the file is placed.
        if (ec != std::errc::file_exists) {
            copied = copy;
            return ec;
        }
        if (!sequence) {
            sequence = std::make_unique<UniqueNameSequence>(path);
        }
        sequence->Next();
    }
}

// Returns -1 when the source has left, is queued to leave, or could not be moved in move mode;
// returns 0 for a plain copy, a failed copy in copy-and-delete mode, or a target folder that is
// not absolute.
int Placement::PlaceFile(FileFacts& facts, int targetIndex) {
    Target& t = tables_.targets()[targetIndex];
    if (t.folder.empty() || t.folder[0] != '/') {
        Report(FileAction::kFailed, facts, {}, "destination",
               std::make_error_code(std::errc::no_such_file_or_directory));
        return 0;
    }
    std::string_view base = t.folder;
    while (base.size() > 1 && base.back() == '/') {
        base.remove_suffix(1);
    }
    if (base == "/") {
        base = {};  // the root contributes nothing before the next "/"
    }
    const bool firstUse = !t.prepared;
    t.prepared = true;

    std::string path(base);
    if (t.partition != 0) {
        // With a partition of 500, counter 1234 gives "/000002". The folder is made at the
        // target's first use and again whenever the counter reaches a multiple, such as 1500 for
        // "/000003". Dividing in 64 bits avoids overflow for the lowest counter over -1.
        const int64_t quotient = static_cast<int64_t>(t.counter) / t.partition;
        char piece[32];
        std::snprintf(piece, sizeof piece, "/%06" PRId64, quotient);
        path.append(piece);
        if (firstUse || static_cast<int64_t>(t.counter) % t.partition == 0) {
            if (path.size() <= kPathCapacity) {
                ops_.MakeDirectory(
                    path);  // an existing folder is fine; a real failure shows at the claim
            }
        }
    }
    const std::string_view folderPart(path);
    // Remembered before the name is added, so that the folder can be cut out of the final path for
    // the flush.
    const std::size_t folderLength = folderPart.size();
    path.push_back('/');
    if (t.numbering != 0) {
        path.append(t.head);
        // A width beyond a name's length can only make a name that no file system takes.
        if (std::abs(static_cast<int64_t>(t.digits)) > static_cast<int64_t>(kNameCapacity)) {
            t.counter = static_cast<int32_t>(static_cast<uint32_t>(t.counter) + 1u);
            Report(FileAction::kFailed, facts, path, "name", NameTooLong());
            return copyMode_ == kCopyModeMove ? -1 : 0;
        }
        char number[kNameCapacity + 16];
        // Digits 4 and counter 7 give "0007". The width check above keeps the result within the
        // buffer, and a negative width pads with spaces on the right.
        std::snprintf(number, sizeof number, "%0*d", t.digits, t.counter);
        path.append(number);
        path.append(t.foot);
        if (facts.extension != kNoPosition) {
            path.append(facts.name().substr(facts.extension));
        }
    } else {
        path.append(facts.name());
    }
    // The counter advances before the claim, so a file that fails still uses up its number.
    // Unsigned arithmetic lets it wrap from the highest value without undefined behaviour.
    t.counter = static_cast<int32_t>(static_cast<uint32_t>(t.counter) + 1u);

    bool copied = false;
    platform::FileStat stamp;
    const std::error_code ec = Claim(facts, path, copied, stamp);
    const bool move = copyMode_ == kCopyModeMove;
    const bool copyDelete = copyMode_ == kCopyModeCopyDelete;
    if (ec) {
        Report(FileAction::kFailed, facts, path, move ? "move" : "copy", ec);
        return move ? -1 : 0;
    }
    if (!copied) {
        Report(FileAction::kMoved, facts, path);
        return -1;
    }
    // Nothing is reported yet: the outcome is known only after FinishFolder. A move that became a
    // copy is still reported there as moved.
    if (move || copyDelete) {
        pending_.push_back(Pending{facts.dirFd(), std::string(facts.name()),
                                   std::string(facts.folderPath()), path,
                                   path.substr(0, folderLength),
                                   move ? FileAction::kMoved : FileAction::kCopiedDeleted, stamp});
        return -1;
    }
    Report(FileAction::kCopied, facts, path);
    return 0;
}

// mark is the size pending_ had before this batch; entries below it are left waiting for a later
// call.
void Placement::FinishFolder(std::size_t mark) {
    if (pending_.size() <= mark) {
        return;
    }
    // One flush per destination file system and folder batch instead of one per file.
    std::vector<std::pair<std::string, std::error_code>> flushed;
    for (std::size_t i = mark; i < pending_.size(); ++i) {
        Pending& p = pending_[i];
        std::error_code flushError;
        bool found = false;
        for (const auto& [path, error] : flushed) {
            if (path == p.flushPath) {
                flushError = error;
                found = true;
            }
        }
        if (!found) {
            // A failed flush is remembered too, so every file of this batch copied to that folder
            // keeps its source.
            flushError = ops_.Flush(p.flushPath);
            flushed.emplace_back(p.flushPath, flushError);
        }
        FileEvent event{p.action, p.folder, p.name, p.destination, {}, {}};
        platform::FileStat now;
        std::error_code stampError;
        if (!flushError) {
            // Read again right before the delete, to compare with the stamp from before the copy.
            // After a failed flush the source stays anyway, so this is skipped.
            stampError = ops_.Stamp(p.dirFd, p.name.c_str(), now);
        }
        if (flushError) {
            event.action = FileAction::kFailed;
            event.what = "flush copy (source kept)";
            event.error = flushError;
        } else if (stampError) {
            event.action = FileAction::kFailed;
            event.what = "delete source after copy";
            event.error = stampError;
        } else if (now.size != p.stamp.size || now.updatedSeconds != p.stamp.updatedSeconds ||
                   now.updatedNanoseconds != p.stamp.updatedNanoseconds) {
            // Written to while or after it was copied: the copy may lack what was added.
            event.action = FileAction::kFailed;
            event.what = "source changed after its copy began (source kept)";
            event.error = std::make_error_code(std::errc::device_or_resource_busy);
        } else if (auto ec = ops_.Delete(p.dirFd, p.name.c_str())) {
            event.action = FileAction::kFailed;
            event.what = "delete source after copy";
            event.error = ec;
        }
        if (observer_ != nullptr) {
            observer_->OnFile(event);
        }
    }
    // Entries are dropped whatever their outcome, so a failed delete is not tried again.
    pending_.resize(mark);
}

void Placement::DeleteFile(FileFacts& facts) {
    if (auto ec = ops_.Delete(facts.dirFd(), facts.nameZ())) {
        Report(FileAction::kFailed, facts, {}, "delete", ec);
    } else {
        Report(FileAction::kDeleted, facts);
    }
}

void Placement::RecycleFile(FileFacts& facts) {
    std::string path(facts.folderPath());
    path.push_back('/');
    path.append(facts.name());
    // The trash takes a full path, unlike Delete, which works from the folder's descriptor and the
    // name.
    if (auto ec = ops_.Trash(path)) {
        Report(FileAction::kFailed, facts, {}, "trash", ec);
    } else {
        Report(FileAction::kTrashed, facts);
    }
}

}  // namespace pelkano
