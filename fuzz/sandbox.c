/* The last net of the fuzz targets: while interpreter code runs
 * (zorva_fuzz_sandbox_active), the C library calls that would reach files,
 * directories, the network, processes or shared libraries fail as if
 * permission were denied. Definitions in the executable take the place of the
 * C library's (and of the sanitizers' weak interceptors); outside the sandbox
 * every call goes on to the next definition through dlsym(RTLD_NEXT).
 *
 * The natives that do such things are already blocked by name (harness.cpp);
 * this catches what a future native, or a path nobody thought of, would reach.
 * libFuzzer may write its crash, timeout and out-of-memory files while the
 * sandbox is on (the run was cut short), so file names holding the words it
 * uses stay open (after any -artifact_prefix), and so does /proc/self for
 * the collector. */
#undef _FORTIFY_SOURCE
#define _GNU_SOURCE 1
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>

int zorva_fuzz_sandbox_active = 0;

static int path_allowed(const char* path) {
  static const char* const artifacts[] = {"crash-", "leak-", "timeout-", "oom-", "slow-unit-", "minimized-from-"};
  if (!path) return 0;
  if (strncmp(path, "/proc/self/", 11) == 0) return 1;
  const char* base = strrchr(path, '/');
  base = base ? base + 1 : path;
  for (size_t i = 0; i < sizeof artifacts / sizeof artifacts[0]; i++)
    if (strstr(base, artifacts[i])) return 1;
  return 0;
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))
#define DENY(value) \
  do {              \
    errno = EACCES; \
    return value;   \
  } while (0)

/* --- files and directories --- */

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  unsigned mode = va_arg(ap, unsigned);
  va_end(ap);
  if (zorva_fuzz_sandbox_active && !path_allowed(path)) DENY(-1);
  return ((int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open"))(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  unsigned mode = va_arg(ap, unsigned);
  va_end(ap);
  if (zorva_fuzz_sandbox_active && !path_allowed(path)) DENY(-1);
  return ((int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open64"))(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  unsigned mode = va_arg(ap, unsigned);
  va_end(ap);
  if (zorva_fuzz_sandbox_active && !path_allowed(path)) DENY(-1);
  return ((int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat"))(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  unsigned mode = va_arg(ap, unsigned);
  va_end(ap);
  if (zorva_fuzz_sandbox_active && !path_allowed(path)) DENY(-1);
  return ((int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat64"))(dir, path, flags, mode);
}

int creat(const char* path, mode_t mode) {
  if (zorva_fuzz_sandbox_active && !path_allowed(path)) DENY(-1);
  return NEXT(creat)(path, mode);
}

FILE* fopen(const char* path, const char* mode) {
  if (zorva_fuzz_sandbox_active && !path_allowed(path)) DENY(NULL);
  return NEXT(fopen)(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
  if (zorva_fuzz_sandbox_active && !path_allowed(path)) DENY(NULL);
  return NEXT(fopen64)(path, mode);
}

FILE* freopen(const char* path, const char* mode, FILE* f) {
  if (zorva_fuzz_sandbox_active && !path_allowed(path)) DENY(NULL);
  return NEXT(freopen)(path, mode, f);
}

DIR* opendir(const char* path) {
  if (zorva_fuzz_sandbox_active) DENY(NULL);
  return NEXT(opendir)(path);
}

#define DENY_PATH_CALL(ret, name, params, args) \
  ret name params {                             \
    if (zorva_fuzz_sandbox_active) DENY(-1);    \
    return NEXT(name) args;                     \
  }

DENY_PATH_CALL(int, unlink, (const char* p), (p))
DENY_PATH_CALL(int, unlinkat, (int d, const char* p, int f), (d, p, f))
DENY_PATH_CALL(int, remove, (const char* p), (p))
DENY_PATH_CALL(int, rename, (const char* a, const char* b), (a, b))
DENY_PATH_CALL(int, renameat, (int da, const char* a, int db, const char* b), (da, a, db, b))
DENY_PATH_CALL(int, mkdir, (const char* p, mode_t m), (p, m))
DENY_PATH_CALL(int, mkdirat, (int d, const char* p, mode_t m), (d, p, m))
DENY_PATH_CALL(int, rmdir, (const char* p), (p))
DENY_PATH_CALL(int, chdir, (const char* p), (p))
DENY_PATH_CALL(int, truncate, (const char* p, off_t n), (p, n))
DENY_PATH_CALL(int, symlink, (const char* a, const char* b), (a, b))
DENY_PATH_CALL(int, link, (const char* a, const char* b), (a, b))
DENY_PATH_CALL(int, chmod, (const char* p, mode_t m), (p, m))

/* --- network --- */

struct sockaddr;
struct addrinfo;
DENY_PATH_CALL(int, socket, (int d, int t, int p), (d, t, p))
DENY_PATH_CALL(int, connect, (int s, const struct sockaddr* a, unsigned n), (s, a, n))

int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** res) {
  if (zorva_fuzz_sandbox_active) return -4; /* EAI_FAIL */
  return NEXT(getaddrinfo)(node, service, hints, res);
}

/* --- processes and libraries --- */

DENY_PATH_CALL(pid_t, fork, (void), ())
DENY_PATH_CALL(int, execve, (const char* p, char* const a[], char* const e[]), (p, a, e))
DENY_PATH_CALL(int, execvp, (const char* p, char* const a[]), (p, a))
DENY_PATH_CALL(int, execv, (const char* p, char* const a[]), (p, a))
DENY_PATH_CALL(int, system, (const char* c), (c))

struct posix_spawn_file_actions_t_;
int posix_spawn(pid_t* pid, const char* path, const void* actions, const void* attr, char* const argv[],
                char* const envp[]) {
  if (zorva_fuzz_sandbox_active) return EACCES;
  return ((int (*)(pid_t*, const char*, const void*, const void*, char* const*, char* const*))dlsym(
      RTLD_NEXT, "posix_spawn"))(pid, path, actions, attr, argv, envp);
}

int posix_spawnp(pid_t* pid, const char* file, const void* actions, const void* attr, char* const argv[],
                 char* const envp[]) {
  if (zorva_fuzz_sandbox_active) return EACCES;
  return ((int (*)(pid_t*, const char*, const void*, const void*, char* const*, char* const*))dlsym(
      RTLD_NEXT, "posix_spawnp"))(pid, file, actions, attr, argv, envp);
}

FILE* popen(const char* command, const char* mode) {
  if (zorva_fuzz_sandbox_active) DENY(NULL);
  return NEXT(popen)(command, mode);
}

void* dlopen(const char* file, int mode) {
  if (zorva_fuzz_sandbox_active) return NULL;
  return ((void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen"))(file, mode);
}

/* A finding ends the run inside the sandbox; the fuzzer must still be able
 * to write the input that caused it. The sanitizers call these hooks as they
 * start a report (an abort() is reported too with handle_abort=1). */
void __asan_on_error(void) { zorva_fuzz_sandbox_active = 0; }
void __ubsan_on_report(void) { zorva_fuzz_sandbox_active = 0; }
