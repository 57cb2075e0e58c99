// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace pelkano::testing {

// mkdtemp creates the folder with access for its owner alone and writes the unique name over the
// X's inside templ, so path_ can be set only after the call.
TempDir::TempDir() {
    std::string templ = (fs::temp_directory_path() / "pelkano-test-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Make everything writable again so that tests of unwritable folders clean up too.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        // is_directory follows links, so links are ruled out: permissions would otherwise change a
        // folder outside the tree. The mode is raised before the iterator enters the folder, which
        // happens at the next increment.
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    fs::remove_all(path_, ec);
}

std::string TempDir::operator/(std::string_view relative) const {
    // Joined as text, so a relative that starts with "/" stays below the root, where fs::path
    // would let it replace the root.
    return path_ + "/" + std::string(relative);
}

void TempDir::MakeDirs(std::string_view relative) const {
    fs::create_directories(*this / relative);
}

void TempDir::Write(std::string_view relative, std::string_view content) const {
    const fs::path p = *this / relative;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // A failed open leaves the stream in a failed state, so it ends here as well.
    if (!out) {
        throw std::runtime_error("cannot write " + p.string());
    }
}

void TempDir::SetMtime(std::string_view relative, int64_t seconds) const {
    const std::string p = *this / relative;
    // Access and write time get the same whole second, and a link is changed itself, not its
    // target. Call this after Write, which moves the write time to now.
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

bool TempDir::Exists(std::string_view relative) const {
    std::error_code ec;
    // Looks at the entry itself, so a link whose target is missing still counts.
    return fs::exists(fs::symlink_status(*this / relative, ec));
}

std::string TempDir::Read(std::string_view relative) const {
    return ReadFile(*this / relative);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Blob(unsigned seed, std::size_t size) {
    std::string out(size, '\0');
    // minstd_rand turns a seed of 0 into 1, so without the + 1 seeds 0 and 1 would give the same
    // bytes. Seed 0 now starts at 1, and its first byte is 48271 & 0xff = 0x8f.
    std::minstd_rand r(seed + 1u);
    for (char& c : out) {
        c = static_cast<char>(r() & 0xff);
    }
    return out;
}

std::vector<std::string> TempDir::List() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        std::string rel = it->path().lexically_relative(path_).string();
        // A link to a folder is listed without the slash, and the iterator does not descend into
        // it.
        if (it->is_directory() && !it->is_symlink()) {
            rel += "/";
        }
        out.push_back(rel);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::map<std::string, std::string> TempDir::Contents() const {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        // is_regular_file follows links, so a link to a file has to be ruled out separately.
        if (it->is_regular_file() && !it->is_symlink()) {
            out[it->path().lexically_relative(path_).string()] =
                Read(it->path().lexically_relative(path_).string());
        }
    }
    return out;
}

}  // namespace pelkano::testing
