/* Loaded with LD_PRELOAD, makes every open of an unnamed file (O_TMPFILE) fail as on a
 * file system that has none (EOPNOTSUPP), so that the tests run the tavrin command's
 * other way of writing outputs: a hidden temporary name renamed into place. */
#undef _FORTIFY_SOURCE
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>

typedef int (*OpenFn)(const char*, int, ...);
typedef int (*OpenAtFn)(int, const char*, int, ...);

static int Refused(int flags) {
    if ((flags & O_TMPFILE) != O_TMPFILE) return 0;
    errno = EOPNOTSUPP;
    return 1;
}

static unsigned ModeOf(int flags, va_list args) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, unsigned) : 0;
}

#define OPEN_SHIM(name)                                                  \
    int name(const char* path, int flags, ...);                          \
    int name(const char* path, int flags, ...) {                         \
        va_list args;                                                    \
        va_start(args, flags);                                           \
        const unsigned mode = ModeOf(flags, args);                       \
        va_end(args);                                                    \
        if (Refused(flags)) return -1;                                   \
        static OpenFn real;                                              \
        if (!real) real = (OpenFn)dlsym(RTLD_NEXT, #name);               \
        return real(path, flags, mode);                                  \
    }
#define OPENAT_SHIM(name)                                                \
    int name(int dir, const char* path, int flags, ...);                 \
    int name(int dir, const char* path, int flags, ...) {                \
        va_list args;                                                    \
        va_start(args, flags);                                           \
        const unsigned mode = ModeOf(flags, args);                       \
        va_end(args);                                                    \
        if (Refused(flags)) return -1;                                   \
        static OpenAtFn real;                                            \
        if (!real) real = (OpenAtFn)dlsym(RTLD_NEXT, #name);             \
        return real(dir, path, flags, mode);                             \
    }

OPEN_SHIM(open)
OPEN_SHIM(open64)
OPENAT_SHIM(openat)
OPENAT_SHIM(openat64)
