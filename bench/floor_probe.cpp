// The floor for a run whose rules ask for image dimensions: the least a program can do to walk a
// tree and, for each file, stat it, open it and read its first 26 bytes. No decisions, no reports.
//
//   floor_probe DIR

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

long files = 0;
long bytes = 0;

void Walk(int parentFd, const char* name) {
    const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    DIR* dir = fdopendir(fd);
    while (const dirent* d = readdir(dir)) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) {
            continue;
        }
        if (d->d_type == DT_DIR) {
            Walk(fd, d->d_name);
            continue;
        }
        struct stat st {};
        if (fstatat(fd, d->d_name, &st, 0) != 0) {
            continue;
        }
        const int file = openat(fd, d->d_name, O_RDONLY | O_CLOEXEC);
        if (file < 0) {
            continue;
        }
        unsigned char header[26];
        const ssize_t n = read(file, header, sizeof header);
        close(file);
        bytes += n > 0 ? n : 0;
        ++files;
    }
    closedir(dir);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: floor_probe DIR\n");
        return 2;
    }
    Walk(AT_FDCWD, argv[1]);
    std::printf("%ld files, %ld bytes\n", files, bytes);
    return 0;
}
