// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/fs.h"
#include "platform/posix_files.h"
#include "platform/sys_calls.h"
#include "platform/trash.h"

namespace pelkano::platform {

using posix::FdGuard;
using posix::LastError;
using posix::OpenAt;

namespace {

constexpr std::string_view kInfoSuffix = ".trashinfo";
// A trashed file's name leaves room for its info file's name beside it.
constexpr std::size_t kTrashedNameCapacity = 255 - kInfoSuffix.size();
constexpr int kNameAttempts = 24;

// The home folder from the user database, or empty when the lookup fails or the folder is no
// absolute path. pw_dir points into the local buffer, so it is copied into a string on return.
std::string AccountHome() {
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/') {
        return {};
    }
    return found->pw_dir;
}

// mkdir -p with mode 0700 for the folders it makes.
std::error_code MakeDirectories(const std::string& path) {
    struct stat st {};
    if (Sys().fstatat(AT_FDCWD, path.c_str(), &st, 0) == 0) {
        return S_ISDIR(st.st_mode) ? std::error_code()
                                   : std::make_error_code(std::errc::not_a_directory);
    }
    const std::string parent = ParentFolder(path);
    if (parent != path && parent != "/" && parent != ".") {
        if (auto ec = MakeDirectories(parent)) {
            return ec;
        }
    }
    // Another process may make the folder between the check above and this call, so EEXIST counts
    // as success.
    if (Sys().mkdirat(AT_FDCWD, path.c_str(), 0700) != 0 && errno != EEXIST) {
        return LastError();
    }
    return {};
}

// The folder name in parentFd, made (mode 0700) when missing; it must be a folder of the user's
// and no link. -1 with ec set otherwise.
int OwnedFolder(int parentFd, const std::string& name, std::error_code& ec) {
    // EEXIST says only that something has this name, so its type and owner are tested below.
    if (Sys().mkdirat(parentFd, name.c_str(), 0700) != 0 && errno != EEXIST) {
        ec = LastError();
        return -1;
    }
    struct stat st {};
    if (Sys().fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        ec = LastError();
        return -1;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        ec = MakeError(FsError::kNoTrash);
        return -1;
    }
    // O_NOFOLLOW repeats the link test at the moment of opening, in case the name was swapped for
    // a link after the check.
    const int fd = OpenAt(parentFd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) {
        ec = LastError();
    }
    return fd;
}

// The top directory of the file system holding dirFd: the highest folder reached through ".."
// without leaving that file system. Found from the descriptor, so no path can mislead it.
int TopDirectory(int dirFd, dev_t device, FileId& id, std::error_code& ec) {
    FdGuard current(OpenAt(dirFd, ".", O_PATH | O_DIRECTORY));
    struct stat cs {};
    if (current.get() < 0 || Sys().fstat(current.get(), &cs) != 0) {
        ec = LastError();
        return -1;
    }
    for (int depth = 0; depth < PATH_MAX; ++depth) {
        FdGuard parent(OpenAt(current.get(), "..", O_PATH | O_DIRECTORY));
        struct stat ps {};
        if (parent.get() < 0 || Sys().fstat(parent.get(), &ps) != 0) {
            ec = LastError();
            return -1;
        }
        // Stops when the parent is on another device, which makes current a mount point, or at the
        // root, where ".." leads back to the same inode. With a card mounted on /mnt/card, a climb
        // from /mnt/card/DCIM ends at /mnt/card.
        if (ps.st_dev != device || (ps.st_dev == cs.st_dev && ps.st_ino == cs.st_ino)) {
            break;
        }
        current = std::move(parent);
        cs = ps;
    }
    id = FileId{cs.st_dev, cs.st_ino};
    return current.Release();
}

// Cuts text to at most capacity bytes without splitting a UTF-8 sequence.
std::string_view CutUtf8(std::string_view text, std::size_t capacity) {
    if (text.size() <= capacity) {
        return text;
    }
    std::size_t end = capacity;
    // Bytes of the form 10xxxxxx continue a sequence, so the cut moves back to a lead byte. With
    // the bytes 61 C3 A9 and a capacity of 2, text[2] is A9, end drops to 1 and only 61 stays.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

// The name a file takes in the trash on the given attempt: its own name first, then with "_2" to
// "_10" and then random digits before its extension, shortened so that its info file's name fits.
std::string TrashedName(std::string_view name, int attempt) {
    if (attempt == 0 && name.size() <= kTrashedNameCapacity) {
        return std::string(name);
    }
    std::string_view stem = name;
    std::string_view extension;
    const std::size_t dot = name.rfind('.');
    // A dot at position 0 belongs to a hidden file's name and starts no extension. A tail of more
    // than 16 bytes, dot included, counts as part of the stem, which leaves the stem room below.
    if (dot != std::string_view::npos && dot > 0 && name.size() - dot <= 16) {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
    std::string suffix;
    if (attempt > 0) {
        // On attempt 1 report.txt becomes report_2.txt, on attempt 9 report_10.txt.
        suffix = attempt < 10 ? "_" + std::to_string(attempt + 1) : "_" + posix::RandomHex();
    }
    // Only the stem is cut. A 250-byte name ending in .txt has no suffix on attempt 0, so its stem
    // shrinks to 245 - 4 = 241 bytes and the info file's name comes to 255.
    std::string out(CutUtf8(stem, kTrashedNameCapacity - suffix.size() - extension.size()));
    out += suffix;
    out += extension;
    return out;
}

// Local time without a zone, 19 characters long; empty when the conversion to local time fails.
std::string DeletionDate() {
    const time_t now = ::time(nullptr);
    struct tm local {};
    char text[32] = "";
    if (::localtime_r(&now, &local) != nullptr) {
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    }
    return text;
}

}  // namespace

// Works byte by byte: a space becomes %20. "%" itself becomes %25, which keeps decoding
// unambiguous, and a newline becomes %0A, so it cannot end the Path line early.
std::string EncodeTrashPath(std::string_view path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (const char ch : path) {
        // A plain char may be negative from 0x80 up, and the shift below would then index before
        // kHex.
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            std::strchr("/-_.!~*'()", c) != nullptr) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

Trash::Trash() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // A relative value is ignored. When HOME and the account give no absolute path either,
    // homeTrash_ stays empty and PlaceFor goes straight to the top directory's trash.
    if (dataHome != nullptr && dataHome[0] == '/') {
        homeTrash_ = JoinPath(dataHome, "Trash");
        return;
    }
    const char* home = std::getenv("HOME");
    const std::string base = home != nullptr && home[0] == '/' ? home : AccountHome();
    if (!base.empty()) {
        homeTrash_ = JoinPath(base, ".local/share/Trash");
    }
}

Trash::~Trash() {
    // places_ holds only fully opened places, so both descriptors are valid. Place closes nothing
    // itself, which is why it can be copied into the vector.
    for (const Place& p : places_) {
        Sys().close(p.filesFd);
        Sys().close(p.infoFd);
    }
}

// Opens or makes files/ and info/ below trashFd, and fills place only when both succeed.
// place.device must be set before the call. On failure neither descriptor stays open and ec holds
// the reason.
bool Trash::OpenPlace(int trashFd, Place& place, std::error_code& ec) {
    int fds[2] = {-1, -1};
    const char* names[2] = {"files", "info"};
    for (int i = 0; i < 2; ++i) {
        fds[i] = OwnedFolder(trashFd, names[i], ec);
        struct stat st {};
        // Either folder can be a mount point of its own, and a rename cannot cross file systems,
        // so the device is tested for both.
        if (fds[i] >= 0 && (Sys().fstat(fds[i], &st) != 0 || st.st_dev != place.device)) {
            ec = MakeError(FsError::kNoTrash);  // reached only by copying
            Sys().close(fds[i]);
            fds[i] = -1;
        }
        if (fds[i] < 0) {
            if (i == 1) {
                Sys().close(fds[0]);
            }
            return false;
        }
    }
    place.filesFd = fds[0];
    place.infoFd = fds[1];
    char path[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fds[0]);
    // readlinkat writes no terminating zero, so n bounds the string. When it fails, filesPath
    // stays empty and the place is still accepted.
    const ssize_t n = Sys().readlinkat(AT_FDCWD, link.c_str(), path, sizeof path - 1);
    place.filesPath = n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
    return true;
}

// Opens a device's place on first use and reuses it afterwards. Only successes are kept, so a
// device without a usable trash is tried again for the next file. The returned pointer holds only
// until the next push_back into places_.
const Trash::Place* Trash::PlaceFor(int dirFd, dev_t device, std::error_code& ec) {
    for (const Place& p : places_) {
        if (p.device == device) {
            return &p;
        }
    }
    Place place;
    place.device = device;
    // The home trash, when it lies on the file's file system.
    if (!homeTrash_.empty()) {
        std::string existing = homeTrash_;
        struct stat st {};
        // The home trash may not exist yet, so its nearest existing ancestor tells which file
        // system it would be made on. Its folders are made only once that device matches.
        while (Sys().fstatat(AT_FDCWD, existing.c_str(), &st, 0) != 0 && existing != "/") {
            existing = ParentFolder(existing);
        }
        if (st.st_dev == device && !MakeDirectories(homeTrash_)) {
            FdGuard trash(OpenAt(AT_FDCWD, homeTrash_.c_str(), O_PATH | O_DIRECTORY));
            if (trash.get() >= 0 && OpenPlace(trash.get(), place, ec)) {
                place.home = true;
                places_.push_back(place);
                return &places_.back();
            }
        }
    }
    // The top directory's trash.
    FdGuard top(TopDirectory(dirFd, device, place.top, ec));
    if (top.get() < 0) {
        return nullptr;
    }
    const std::string uid = std::to_string(::getuid());
    struct stat shared {};
    // The sticky bit keeps users from renaming or deleting one another's folders in a shared
    // .Trash. A failure in here is not final: .Trash-uid is tried next.
    if (Sys().fstatat(top.get(), ".Trash", &shared, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX) != 0) {
        FdGuard sharedFd(OpenAt(top.get(), ".Trash", O_PATH | O_DIRECTORY | O_NOFOLLOW));
        if (sharedFd.get() >= 0) {
            FdGuard own(OwnedFolder(sharedFd.get(), uid, ec));
            if (own.get() >= 0 && OpenPlace(own.get(), place, ec)) {
                places_.push_back(place);
                return &places_.back();
            }
        }
    }
    FdGuard own(OwnedFolder(top.get(), ".Trash-" + uid, ec));
    if (own.get() >= 0 && OpenPlace(own.get(), place, ec)) {
        places_.push_back(place);
        return &places_.back();
    }
    if (!ec) {
        ec = MakeError(FsError::kNoTrash);
    }
    return nullptr;
}

std::string Trash::RecordedPath(const Place& place, std::string_view folder,
                                std::string_view name) {
    std::string absolute(folder);
    absolute.push_back('/');
    absolute.append(name);
    if (place.home) {
        return absolute;
    }
    // A top directory's trash records paths relative to it, so that a card restores wherever it
    // is mounted next time.
    if (!relativeFolderKnown_ || relativeFolderKey_ != folder) {
        // The key changes and the flag is cleared before the lookup, so a failed lookup cannot
        // leave the previous folder's result in use.
        relativeFolderKey_ = std::string(folder);
        relativeFolderKnown_ = false;
        char real[PATH_MAX];
        if (Sys().realpath(folder.empty() ? "/" : relativeFolderKey_.c_str(), real) != nullptr) {
            const std::string resolved = real;
            // The top directory is known by device and inode, not by path, so the climb compares
            // each ancestor with place.top.
            for (std::string prefix = resolved;; prefix = ParentFolder(prefix)) {
                struct stat st {};
                if (Sys().fstatat(AT_FDCWD, prefix.c_str(), &st, 0) == 0 &&
                    st.st_dev == place.top.device && st.st_ino == place.top.inode) {
                    // With the top at /mnt/card, /mnt/card/DCIM gives DCIM and the top itself
                    // gives an empty string. With the top at /, only the leading slash goes:
                    // /srv/x gives srv/x.
                    relativeFolder_ = prefix == "/" ? resolved.substr(1)
                                      : resolved.size() > prefix.size()
                                          ? resolved.substr(prefix.size() + 1)
                                          : std::string();
                    relativeFolderKnown_ = true;
                    break;
                }
                if (prefix == "/") {
                    break;
                }
            }
        }
    }
    if (!relativeFolderKnown_) {
        return absolute;
    }
    return relativeFolder_.empty() ? std::string(name) : JoinPath(relativeFolder_, name);
}

std::error_code Trash::MoveToTrash(int dirFd, const char* name, std::string_view folder,
                                   std::string* entry) {
    struct stat dirSt {
    }, fileSt{}, named{};
    // Links are not followed for name, so a symbolic link is trashed itself and the file system it
    // lies on decides the place.
    if (Sys().fstat(dirFd, &dirSt) != 0 ||
        Sys().fstatat(dirFd, name, &fileSt, AT_SYMLINK_NOFOLLOW) != 0) {
        return LastError();
    }
    // The info file must tell where the file came from: the folder must still be at its path.
    const std::string folderPath = folder.empty() ? "/" : std::string(folder);
    if (Sys().fstatat(AT_FDCWD, folderPath.c_str(), &named, 0) != 0 ||
        named.st_dev != dirSt.st_dev || named.st_ino != dirSt.st_ino) {
        return MakeError(FsError::kFolderMoved);
    }
    std::error_code ec;
    const Place* place = PlaceFor(dirFd, fileSt.st_dev, ec);
    if (place == nullptr) {
        return ec;
    }
    // Built once, since the recorded path is the original one and does not depend on the name
    // chosen in the trash.
    const std::string info =
        "[Trash Info]\nPath=" + EncodeTrashPath(RecordedPath(*place, folder, name)) +
        "\nDeletionDate=" + DeletionDate() + "\n";
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string trashed = TrashedName(name, attempt);
        const std::string infoName = trashed + std::string(kInfoSuffix);
        // O_EXCL makes the info file a claim on the name: when two programs trash a.txt at once,
        // one gets EEXIST and goes on to the next name.
        FdGuard fd(OpenAt(place->infoFd, infoName.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0600));
        if (fd.get() < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return LastError();
        }
        ec = posix::WriteAll(fd.get(), info.data(), info.size());
        // Some file systems report a write error only at close, so the info file is closed while
        // the file is still in its old place.
        if (!ec) {
            ec = fd.Close();
        }
        if (!ec) {
            // The name can still be taken in files/ by an entry that has no info file; that shows
            // up here as file_exists.
            ec = RenameNoReplace(dirFd, name, place->filesFd, trashed.c_str());
            if (!ec) {
                if (entry != nullptr) {
                    *entry = JoinPath(place->filesPath, trashed);
                }
                return {};
            }
        }
        fd.Reset();
        Sys().unlinkat(place->infoFd, infoName.c_str(), 0);
        // Only a taken name leads to another attempt, which starts with a new info file.
        if (ec != std::errc::file_exists) {
            return ec;
        }
    }
    return std::make_error_code(std::errc::file_exists);
}

}  // namespace pelkano::platform
