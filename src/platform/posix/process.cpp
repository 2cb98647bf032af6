// This process on POSIX: its id, and the file-size limit it runs under.
#include "platform.h"

#include <sys/resource.h>
#include <unistd.h>

unsigned long process_id() {
    return static_cast<unsigned long>(getpid());
}

bool file_size_allowed(std::size_t bytes) {
    // A write past this limit (ulimit -f) would end the run with SIGXFSZ and
    // leave the text cut short; asked first, it fails as a full disk does.
    rlimit limit{};
    return getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
           bytes <= limit.rlim_cur;
}
