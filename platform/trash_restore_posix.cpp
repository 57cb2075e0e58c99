// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/fs.h"
#include "platform/sys_calls.h"
#include "platform/trash_restore.h"
#include "platform/whole_file.h"

namespace pelkano::platform {

namespace {

constexpr std::string_view kInfoSuffix = ".trashinfo";
// A file above 65536 bytes makes ReadWholeFile fail, and both searches then pass over it.
constexpr std::size_t kInfoLimit = 1 << 16;  // an info file holds a path and a date

// Empty when neither variable holds an absolute path; ForEachTrash then leaves the home trash out.
std::string HomeTrash() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') {
        return JoinPath(data, "Trash");
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return JoinPath(home, ".local/share/Trash");
    }
    return {};
}

// The top folder of the file system that holds path (or its nearest existing ancestor).
std::string TopDirectory(const std::string& path) {
    std::string at = path;
    struct stat st {};
    // The folder may have been deleted since the file was trashed, so the climb first finds an
    // ancestor that exists and takes its device.
    while (Sys().fstatat(AT_FDCWD, at.c_str(), &st, 0) != 0) {
        if (at == "/") {
            return "/";
        }
        at = ParentFolder(at);
    }
    const dev_t device = st.st_dev;
    // Climbs while the parent is on the same device. With a card mounted on /mnt/card,
    // /mnt/card/DCIM moves up to /mnt/card and stops there, because /mnt has another st_dev.
    while (at != "/") {
        const std::string parent = ParentFolder(at);
        struct stat up {};
        if (Sys().fstatat(AT_FDCWD, parent.c_str(), &up, 0) != 0 || up.st_dev != device) {
            break;
        }
        at = parent;
    }
    return at;
}

// The digit's value from 0 to 15, or -1 for any other character, which PercentDecoded uses as its
// test for a valid escape.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Turns a%20b into "a b". A "%" without two hexadecimal digits after it is kept as it stands, so
// "100%" comes through unchanged.
std::string PercentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            // Skips the two digits; the loop's own step passes the "%".
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The "Path=" value of a trash info text, or empty.
std::string_view PathLine(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // The last line may lack its newline, as in a file whose writing stopped early.
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.substr(0, 5) == "Path=") {
            // The result is a view into text, so the caller's string must outlive it.
            return line.substr(5);
        }
        at = end + 1;
    }
    return {};
}

// Tries the value as written and then decoded, because a plainly written name may itself contain
// "%20". With topdir /mnt/card, DCIM/a%20b.jpg decodes and joins to /mnt/card/DCIM/a b.jpg. The
// comparison is by exact text: links and ".." are not resolved.
bool NamesOriginal(std::string_view raw, const std::string& topdir, const std::string& original) {
    for (std::string candidate : {std::string(raw), PercentDecoded(raw)}) {
        if (!candidate.empty() && candidate[0] != '/' && !topdir.empty()) {
            candidate = JoinPath(topdir, candidate);
        }
        if (candidate == original) {
            return true;
        }
    }
    return false;
}

// Calls f(trash, topdir) for each trash that may hold original.
template <typename F>
void ForEachTrash(const std::string& original, F f) {
    const std::string home = HomeTrash();
    if (!home.empty()) {
        // The empty topdir leaves relative values unjoined, so in the home trash they cannot match
        // an absolute original.
        f(home, std::string());
    }
    const std::string top = TopDirectory(ParentFolder(original));
    const std::string uid = std::to_string(::getuid());
    // Keeps the root from giving a double slash: "/" yields /.Trash/uid, not //.Trash/uid.
    const std::string topSlash = top == "/" ? "" : top;
    for (const std::string& trash : {topSlash + "/.Trash/" + uid, topSlash + "/.Trash-" + uid}) {
        // The home trash was visited above; a second visit would list its entries twice.
        if (trash != home) {
            f(trash, top);
        }
    }
}

// Appends to found, so results from several trashes add up. A trash whose info folder cannot be
// listed adds nothing, and an unreadable info file is passed over.
void Search(const std::string& trash, const std::string& topdir, const std::string& original,
            std::vector<std::string>& found) {
    const std::string infoDir = JoinPath(trash, "info");
    std::vector<std::string> names;
    if (ListNames(infoDir, names)) {
        return;
    }
    for (const std::string& name : names) {
        // The size test comes first because the subtraction would wrap for a shorter name. It also
        // drops a file called just ".trashinfo", which has no entry name.
        if (name.size() <= kInfoSuffix.size() ||
            name.compare(name.size() - kInfoSuffix.size(), kInfoSuffix.size(), kInfoSuffix) != 0) {
            continue;
        }
        std::string text;
        if (ReadWholeFile(JoinPath(infoDir, name), text, kInfoLimit)) {
            continue;
        }
        if (NamesOriginal(PathLine(text), topdir, original)) {
            // The entry's path is made from the info file's name alone; files/ is not looked at.
            found.push_back(JoinPath(JoinPath(trash, "files"),
                                     name.substr(0, name.size() - kInfoSuffix.size())));
        }
    }
}

}  // namespace

// Works on the text of the path only and does not touch the disk. The parent folder must be called
// exactly "files".
std::string TrashInfoPath(const std::string& entry) {
    const std::size_t slash = entry.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    const std::string folder = entry.substr(0, slash);
    const std::size_t folderSlash = folder.rfind('/');
    if (folderSlash == std::string::npos || folder.substr(folderSlash + 1) != "files") {
        return {};
    }
    return folder.substr(0, folderSlash) + "/info/" + entry.substr(slash + 1) +
           std::string(kInfoSuffix);
}

std::string TrashEntryOfInfo(const std::string& info) {
    const std::size_t slash = info.rfind('/');
    // A slash at position 0 is refused because slash - 1 below would wrap around.
    if (slash == std::string::npos || slash == 0 || info.size() - slash - 1 <= kInfoSuffix.size() ||
        info.compare(info.size() - kInfoSuffix.size(), kInfoSuffix.size(), kInfoSuffix) != 0) {
        return {};
    }
    const std::size_t folderSlash = info.rfind('/', slash - 1);
    if (folderSlash == std::string::npos ||
        info.compare(folderSlash + 1, slash - folderSlash - 1, "info") != 0) {
        return {};
    }
    // For /T/info/a.trashinfo, 19 characters long, slash is 7 and folderSlash is 2. The name's
    // length is 19 - 7 - 1 - 10 = 1, which gives /T/files/a.
    return info.substr(0, folderSlash) + "/files/" +
           info.substr(slash + 1, info.size() - slash - 1 - kInfoSuffix.size());
}

// The home trash's entries come first, then those of the top folder's trashes.
std::vector<std::string> FindTrashEntries(const std::string& original) {
    std::vector<std::string> found;
    ForEachTrash(original, [&](const std::string& trash, const std::string& topdir) {
        Search(trash, topdir, original, found);
    });
    return found;
}

std::vector<std::string> FindTrashInfoFiles(const std::string& original) {
    std::vector<std::string> found;
    // Without a slash, rfind gives npos, and adding 1 wraps to 0, so the whole text is the name.
    const std::string base = original.substr(original.rfind('/') + 1);
    ForEachTrash(original, [&](const std::string& trash, const std::string& topdir) {
        const std::string infoDir = JoinPath(trash, "info");
        std::vector<std::string> names;
        if (ListNames(infoDir, names)) {
            return;
        }
        for (const std::string& name : names) {
            // The name is tested before the file is read, so files of other names cost no read.
            if (name.compare(0, base.size(), base) != 0 || name.size() <= kInfoSuffix.size() ||
                name.compare(name.size() - kInfoSuffix.size(), kInfoSuffix.size(), kInfoSuffix) !=
                    0) {
                continue;
            }
            const std::string path = JoinPath(infoDir, name);
            std::string text;
            if (ReadWholeFile(path, text, kInfoLimit)) {
                continue;
            }
            const std::string_view raw = PathLine(text);
            // An empty value is accepted because MoveToTrash creates the info file before it
            // writes the path; a process killed in between leaves a file with no Path line. Search
            // passes over such files, since an empty value does not match a non-empty original.
            if (raw.empty() || NamesOriginal(raw, topdir, original)) {
                found.push_back(path);
            }
        }
    });
    return found;
}

}  // namespace pelkano::platform
