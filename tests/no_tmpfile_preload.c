/* SPDX-License-Identifier: MIT */
/* Loaded with LD_PRELOAD, makes every open of an unnamed file (O_TMPFILE) fail as on a
 * file system that has none (EOPNOTSUPP), so that the tests run the tavrin command's
 * other way of writing outputs: a hidden temporary name renamed into place. */
#undef _FORTIFY_SOURCE
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>

typedef int (*OpenAtFn)(int, const char*, int, ...);

/* Every open goes to the system's openat unless it asks for an unnamed file. */
static int OpenOrRefuse(int dir, const char* path, int flags, unsigned mode) {
    static OpenAtFn real;
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if (!real) real = (OpenAtFn)dlsym(RTLD_NEXT, "openat");
    return real(dir, path, flags, mode);
}

/* The mode argument is there only with O_CREAT or O_TMPFILE. */
#define TAKE_MODE(flags, mode)                                               \
    unsigned mode = 0;                                                       \
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {             \
        va_list args;                                                        \
        va_start(args, flags);                                               \
        mode = va_arg(args, unsigned);                                       \
        va_end(args);                                                        \
    }

int open(const char* path, int flags, ...);
int open64(const char* path, int flags, ...);
int openat(int dir, const char* path, int flags, ...);
int openat64(int dir, const char* path, int flags, ...);

int open(const char* path, int flags, ...) {
    TAKE_MODE(flags, mode);
    return OpenOrRefuse(AT_FDCWD, path, flags, mode);
}
int open64(const char* path, int flags, ...) {
    TAKE_MODE(flags, mode);
    return OpenOrRefuse(AT_FDCWD, path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...) {
    TAKE_MODE(flags, mode);
    return OpenOrRefuse(dir, path, flags, mode);
}
int openat64(int dir, const char* path, int flags, ...) {
    TAKE_MODE(flags, mode);
    return OpenOrRefuse(dir, path, flags, mode);
}
