// Operating-system layer.
#ifndef WEX_COMMON_OSDEP_H
#define WEX_COMMON_OSDEP_H

#include <cstddef>

// In-place sort of count elements of size bytes each; cmp gets two element
// addresses (as qsort). Not stable: ties end in the order the algorithm
// leaves them, which callers' output depends on.
typedef int (*os_cmp_fn)(const void *a, const void *b);
void quick_sort(void *base, size_t count, size_t size, os_cmp_fn cmp);

#include <cstdint>
#include <cstdio>

// Strings returned as "char *" are new heap strings (mem_alloc): the caller
// frees them with free(). "const char *" results point into the argument or
// into static storage.

// ---- Temporary files and directories ---------------------------------------
// The directory is $TEMP, else $TMP (when set and not empty), else ".".
// Every name handed out is created at once (exclusively, mode 0600 for files,
// 0700 for directories), so no other process can take it between choosing
// and using; it is registered and removed at exit unless tmp_keep(1) is in
// force. A file name therefore exists, empty, when returned: open it with
// fopen(name, "w") to fill it. Null when nothing could be created.
char *tmp_name(const char *suffix, int is_dir);
char *tmp_unique(void);                     // a new empty file
char *tmp_unique_name(const char *suffix);  // the same, name ends in suffix (".cmd")
char *tmp_make_dir(void);                   // a new empty directory
void tmp_keep(int keep);                    // nonzero: leave everything at exit
int tmp_keeping(void);
void tmp_cleanup(void);                     // the at-exit removal (newest first)

// ---- Processes --------------------------------------------------------------
// Runs prog (a path; no search along PATH) with argv, a null-terminated vector
// whose element 0 is the program name, and waits. No shell is involved and
// every argument reaches the child byte for byte; the array is not changed.
// Result: the child's exit status; 128 + the signal number when a signal
// ended it (never 0); -1 when it could not be started.
int os_spawn(const char *prog, const char *const argv[]);
// Runs prog with the arguments that follow, up to a null pointer, its
// standard output and error captured in a registered temporary file, and
// returns that file opened for reading; null when prog is null or missing or
// cannot be started. The parent's own descriptors are left alone.
FILE *os_popen(const char *prog, ...) __attribute__((sentinel));
// Closes a stream from os_popen and returns the recorded exit status; -1 for
// null or a stream os_popen did not return (that one stays open).
int os_pclose(FILE *stream);
unsigned os_max_cmdline(void);              // longest command line handed to a child
// Processor count, at least 1; with allow_override, a nonzero number in
// $bamboo_capability_Cores wins (negative counts as 1).
int os_cpu_count(int allow_override);

// ---- Host, environment and time ----------------------------------------------
enum : uint32_t {
    OS_FLAG_WINDOWS = 0x10000,       // never set on this host
    OS_FLAG_POSIX = 0x80000,         // paths joined with "/"
    OS_FLAG_LONG_CMDLINE = 0x1000000,
};
const char *os_describe(uint32_t *flags);   // host text (static); flags may be null
const char *os_name(void);
uint32_t os_flags(void);
char *os_progname(void);                    // full path of the running program, or null
void os_setenv(const char *name, const char *value);   // null name: nothing; null value: unset
int64_t os_time(void);                      // seconds; TZ is forced to "EST0EDT" first
char *os_getcwd(void);                      // null when it cannot be read
char *os_short_path(const char *path);      // no short names here: a copy when it exists, else null

// ---- Files and directories ----------------------------------------------------
bool file_exists(const char *path);         // stat succeeds; false for null
bool is_directory(const char *path);
int os_mkdir_parents(const char *path);     // 0 ok; nonzero on failure or when it exists
int os_ensure_dir(const char *path);        // 0 is/made a directory, 1 not a directory, -1 null or failed
// Removes a directory and everything below it. Symbolic links are removed,
// never followed. 0 on success, else the failing call's result.
int os_remove_tree(const char *path);
int os_remove_dir(const char *path);        // os_remove_tree of a directory, else -1
bool os_name_case_matches(const char *path);

// ---- Path helpers -------------------------------------------------------------
// "/" and "\" are both separators when paths are taken apart; joins use the
// host separator "/"; absolute means a leading "/".
char *os_path_join_sep(const char *dir, const char *name, char sep);   // null for null/empty dir
char *os_path_join(const char *dir, const char *name);
char *os_path_join_style(uint32_t style, const char *dir, const char *name);
char *path_normalise(const char *path);
char *path_absolute(const char *path);
// The path relative to the current directory when it lies inside it ("." for
// the directory itself); otherwise the absolute path.
char *path_relative_to_cwd(const char *path);
bool path_is_absolute(const char *path);
const char *path_basename(const char *path);      // points into path
char *path_basename_dup(const char *path);
char *path_stem(const char *path);
const char *path_extension(const char *path);     // last "." of the name, or ""
char *path_dirname(const char *path);             // null when there is no separator
char *quote_if_spaces(const char *text);
char *str_lower_inplace(char *text);
char *str_upper_inplace(char *text);

// Strings of 16-bit characters.
uint16_t *wstr_copy(uint16_t *dst, const uint16_t *src);
uint16_t *wstr_dup(const uint16_t *src);
size_t wstr_len(const uint16_t *s);
int wstr_compare(const uint16_t *a, const uint16_t *b);   // 1, -1 or 0
uint16_t *wstr_lower(uint16_t *s);

// ---- Searching ----------------------------------------------------------------
// The element of a sorted array that compares equal to key (cmp gets the key
// first), or null.
void *bsearch_range(const void *key, const void *base, size_t count, size_t size, os_cmp_fn cmp);

#endif
