// Vantiro's executable. It starts the program, which is a shared library beside it, and while
// the loader maps that library and the two hundred libraries it needs (Qt, libmpv and FFmpeg's
// own), a few threads read those files into the page cache side by side.
//
// After a boot, or once the page cache has let them go, the loader would otherwise wait for these
// files one page fault after the other; a disk delivers the same bytes read side by side in a
// fraction of that time. Files already cached cost a look each. The list is made by the build
// (startup_files.h, from ldd). Only system libraries are read here: never the user's recording,
// which may sit on a share that stalls.
//
// Only libc is used, so that nothing but libc is loaded before the reading starts.

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "startup_files.h"

namespace {

// Side by side reads: the disks measured gained little beyond 8, and more crowd out the loader's
// own faults.
constexpr int kReaders = 8;
// The first pass reads each file's start (ELF header, symbol tables, the segment the loader maps
// first) in the loader's order; the second reads whole files from the end of the list, where the
// loader begins relocating.
constexpr off_t kHead = 64 * 1024;

// The program's library, then the list (which ends with a null).
constexpr int kFiles = sizeof(kStartupFiles) / sizeof(kStartupFiles[0]);
char g_program[PATH_MAX];
std::atomic<int> g_nextHead{0};
std::atomic<int> g_nextWhole{0};

const char* File(int i) {
    return i == 0 ? g_program : kStartupFiles[i - 1];
}

void ReadAhead(const char* path, off_t length) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return;
    }
    struct stat st {};
    if (length == 0 && fstat(fd, &st) == 0) {
        length = st.st_size;
    }
    if (length > 0) {
        readahead(fd, 0, static_cast<size_t>(length));
    }
    close(fd);
}

void* Reader(void*) {
    for (int i = g_nextHead++; i < kFiles; i = g_nextHead++) {
        ReadAhead(File(i), kHead);
    }
    for (int i = g_nextWhole++; i < kFiles; i = g_nextWhole++) {
        ReadAhead(File(kFiles - 1 - i), 0);
    }
    return nullptr;
}

void StartReaders() {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, 64 * 1024);
    for (int i = 0; i < kReaders; ++i) {
        pthread_t thread;
        pthread_create(&thread, &attributes, Reader, nullptr);
    }
    pthread_attr_destroy(&attributes);
}

// The program's library: PROGRAM_PATH, relative to this executable's folder.
bool ProgramPath(char (&path)[PATH_MAX]) {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return false;
    }
    self[length] = '\0';
    char* slash = strrchr(self, '/');
    if (slash == nullptr) {
        return false;
    }
    *slash = '\0';
    return snprintf(path, sizeof path, "%s/%s", self, VANTIRO_PROGRAM_PATH) <
           static_cast<int>(sizeof path);
}

} // namespace

int main(int argc, char* argv[]) {
    if (!ProgramPath(g_program)) {
        fputs("vantiro: cannot find the folder this program was started from\n", stderr);
        return 127;
    }
    StartReaders();
    // Global, as the libraries of an executable are: plugins that Qt, Mesa or the sound
    // libraries open later find what they expect. Bound as an executable's libraries are too:
    // each library that asks for its calls to be bound at load (most of Qt's, FFmpeg's and
    // libmpv's do) has them bound now; the others' calls are bound at their first call, instead
    // of every call of nearly a hundred libraries being looked up before the window can start.
    void* program = dlopen(g_program, RTLD_LAZY | RTLD_GLOBAL);
    if (program == nullptr) {
        fprintf(stderr, "vantiro: %s\n", dlerror());
        return 127;
    }
    using Main = int (*)(int, char**);
    const auto run = reinterpret_cast<Main>(dlsym(program, "VantiroMain"));
    if (run == nullptr) {
        fprintf(stderr, "vantiro: %s\n", dlerror());
        return 127;
    }
    return run(argc, argv);
}
