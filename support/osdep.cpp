// Operating-system layer: temporary files, child processes, host queries,
// directories and path helpers. The one place that talks to the host.
#include "support/osdep.h"

#include <atomic>
#include <cctype>
#include <csignal>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "support/memory.h"

// Handed to posix_spawn, so children see the current environment, including changes made through
// os_setenv.
extern char **environ;

static bool is_sep(char c) { return c == '/' || c == '\\'; }

// Copies exactly n bytes and adds the terminator, so s may be part of a longer text. The caller
// frees the result.
static char *dup_str(const char *s, size_t n)
{
    char *r = static_cast<char *>(mem_alloc(n + 1));
    std::memcpy(r, s, n);
    r[n] = '\0';
    return r;
}

static char *dup_str(const std::string &s) { return dup_str(s.data(), s.size()); }

// ---- Temporary files and directories ---------------------------------------

namespace {
// Never destroyed: the at-exit handler may run after static destructors.
struct tmp_registry {
    std::vector<char *> paths;   // oldest first
    pid_t owner = 0;             // only the registering process cleans up
    bool keep = false;
};
}  // namespace

static tmp_registry &tmp_reg()
{
    static tmp_registry *r = new tmp_registry;
    return *r;
}

// What a termination signal removes: a list that is only ever prepended
// to, each node complete before it is published, so that the handler can
// walk it at any moment. Nodes are never freed.
namespace {
// Each node has its own copy of the path, because tmp_cleanup frees the registry's copies while
// the list stays reachable from the handler.
struct sig_node {
    char *path;
    bool dir;
    sig_node *next;
};
std::atomic<sig_node *> sig_paths{nullptr};
// Repeats the registry's keep flag in a type that a signal handler may read.
volatile sig_atomic_t sig_keep = 0;
// A forked child inherits both the list and the handler; comparing process ids stops it from
// deleting its parent's files.
pid_t sig_owner = 0;

// Removes what was registered (async-signal-safe calls only; a directory
// goes only when it is empty by then), then ends with the signal's status.
void tmp_on_signal(int sig)
{
    int saved = errno;
    // The list runs from newest to oldest, so files made inside a registered directory are
    // unlinked before rmdir tries the directory.
    if (!sig_keep && getpid() == sig_owner)
        for (sig_node *n = sig_paths.load(); n; n = n->next)
            (void)(n->dir ? rmdir(n->path) : unlink(n->path));
    errno = saved;
    // the handler was reset on entry: the signal, raised again, ends the
    // process once the handler returns
    raise(sig);
}

void tmp_catch_signals()
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction old {};
        // a signal the program ignores or handles itself is left alone
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL)
            continue;
        struct sigaction sa {};
        sa.sa_handler = tmp_on_signal;
        sigemptyset(&sa.sa_mask);
        // SA_RESETHAND restores the default action on entry, which is why the signal raised again
        // ends the process instead of re-entering the handler.
        sa.sa_flags = SA_RESETHAND;
        sigaction(sig, &sa, nullptr);
    }
}
}  // namespace

// Records a path twice: in the registry for the normal exit and in the signal list for
// termination. Neither update takes a lock, so registrations must not run at the same time in two
// threads.
static void tmp_register(const std::string &path, bool dir)
{
    tmp_registry &r = tmp_reg();
    // The first registration fixes the owning process and installs the exit and signal handlers
    // once; a program without temporary files gets neither.
    if (r.owner == 0) {
        r.owner = getpid();
        sig_owner = r.owner;
        std::atexit(tmp_cleanup);
        tmp_catch_signals();
    }
    // Kept absolute, so a later change of directory cannot make the removal
    // at exit miss the file or hit another one.
    char *abs = path_absolute(path.c_str());
    // If the current directory cannot be read, the path is kept as it was given.
    r.paths.push_back(abs ? abs : dup_str(path));
    // The node is complete, its next pointer included, before the store below makes it visible to
    // the handler.
    sig_node *n = new sig_node{dup_str(r.paths.back(), std::strlen(r.paths.back())), dir, sig_paths.load()};
    sig_paths.store(n);
}

// TEMP takes precedence over TMP. A variable set to an empty text counts as unset, so the result
// is not empty and tmp_name can look at its last character.
static std::string tmp_directory(void)
{
    for (const char *var : {"TEMP", "TMP"}) {
        const char *v = std::getenv(var);
        if (v && *v)
            return v;
    }
    return ".";
}

static std::string tmp_random_part(void)
{
    static const char chars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // Seeded once per process, from the random device mixed with the process id.
    static std::mt19937_64 gen([] {
        std::random_device rd;
        return (uint64_t(rd()) << 32) ^ rd() ^ uint64_t(getpid());
    }());
    std::string s = "wex";
    for (int i = 0; i < 8; i++)
        s += chars[gen() % (sizeof chars - 1)];
    return s;
}

// Creates the file or directory, registers it for removal and returns a heap copy of its path, or
// null on failure. For a directory the parent is created when missing; for a file it must already
// exist.
char *tmp_name(const char *suffix, int is_dir)
{
    std::string dir = tmp_directory();
    if (is_dir && os_ensure_dir(dir.c_str()) != 0)
        return nullptr;
    if (!is_sep(dir.back()))
        dir += '/';
    // Created exclusively, so a name is never shared with another process
    // and an existing file is never taken over.
    for (int tries = 0; tries < 100; tries++) {
        std::string path = dir + tmp_random_part() + (suffix ? suffix : "");
        int rc;
        if (is_dir) {
            rc = mkdir(path.c_str(), 0700);
        } else {
            // The descriptor is closed at once, but the empty file stays and holds the name until
            // the caller opens it again.
            rc = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (rc >= 0)
                close(rc);
        }
        if (rc >= 0) {
            tmp_register(path, is_dir != 0);
            return dup_str(path);
        }
        // A name already taken is worth another random try; other errors would most likely repeat,
        // so they end the search.
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

char *tmp_unique(void) { return tmp_name(nullptr, 0); }
char *tmp_unique_name(const char *suffix) { return tmp_name(suffix, 0); }
char *tmp_make_dir(void) { return tmp_name(nullptr, 1); }
void tmp_keep(int keep)
{
    // Both flags must change together, since tmp_cleanup reads the first and the signal handler
    // the second.
    tmp_reg().keep = keep != 0;
    sig_keep = keep != 0;
}
int tmp_keeping(void) { return tmp_reg().keep; }

void tmp_cleanup(void)
{
    tmp_registry &r = tmp_reg();
    // The process test keeps a forked child from removing its parent's files at its own exit.
    if (r.keep || r.owner != getpid())
        return;
    while (!r.paths.empty()) {
        char *p = r.paths.back();
        r.paths.pop_back();
        struct stat st;
        // lstat does not follow links, so a link to a directory is unlinked and the directory
        // behind it is left alone.
        if (lstat(p, &st) != 0 || !S_ISDIR(st.st_mode))
            unlink(p);
        else
            os_remove_tree(p);
        std::free(p);
    }
}

// ---- Processes --------------------------------------------------------------

static int decode_status(int st)
{
    if (WIFEXITED(st))
        return WEXITSTATUS(st);
    if (WIFSIGNALED(st))
        return 128 + WTERMSIG(st);
    return -1;
}

// Starts prog with argv (no shell) and waits; out_fd >= 0 receives the
// child's standard output and error.
static int spawn_wait(const char *prog, const char *const argv[], int out_fd)
{
    if (!prog || !*prog)
        return -1;
    const char *fallback[] = {prog, nullptr};
    // Without arguments the child still receives its program name as argv[0].
    if (!argv || !argv[0])
        argv = fallback;
    // Flushes the parent's buffered output first, so it comes before the child's when both write
    // to the same place.
    std::fflush(stdout);
    std::fflush(stderr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_t *fap = nullptr;
    if (out_fd >= 0) {
        posix_spawn_file_actions_init(&fa);
        // The duplicates on descriptors 1 and 2 survive the exec, even though out_fd itself may be
        // marked close-on-exec.
        posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
        posix_spawn_file_actions_adddup2(&fa, out_fd, 2);
        fap = &fa;
    }
    pid_t pid;
    // posix_spawn does not change the vector; its prototype predates const.
    int rc = posix_spawn(&pid, prog, fap, nullptr, const_cast<char *const *>(argv), environ);
    if (fap)
        posix_spawn_file_actions_destroy(fap);
    if (rc != 0)
        return -1;
    int st = 0;
    // A signal can interrupt the wait while the child is still running, so EINTR means wait again.
    while (waitpid(pid, &st, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return decode_status(st);
}

int os_spawn(const char *prog, const char *const argv[]) { return spawn_wait(prog, argv, -1); }

// Exit statuses of the streams os_popen returned, kept until os_pclose asks for them. The map is
// allocated once and not destroyed, so it stays usable during program exit.
static std::unordered_map<FILE *, int> &pipe_status_tab()
{
    static auto *t = new std::unordered_map<FILE *, int>;
    return *t;
}

// Runs the program to its end with output and errors going to a temporary file, then returns that
// file opened for reading. It is no live pipe: nothing can be read before the child finishes. The
// arguments must end with a null pointer of type char pointer, or the loop reads past them.
FILE *os_popen(const char *prog, ...)
{
    if (!prog || !file_exists(prog))
        return nullptr;
    std::vector<const char *> argv{prog};
    va_list ap;
    va_start(ap, prog);
    while (const char *a = va_arg(ap, const char *))
        argv.push_back(a);
    va_end(ap);
    argv.push_back(nullptr);

    char *name = tmp_unique();
    if (!name)
        return nullptr;
    int fd = open(name, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        std::free(name);
        return nullptr;
    }
    int status = spawn_wait(prog, argv.data(), fd);
    close(fd);
    // A status of -1 means the child could not be started or waited for; any other status, even a
    // failing one, still gives the caller the output.
    FILE *f = status == -1 ? nullptr : std::fopen(name, "r");
    std::free(name);
    if (f)
        pipe_status_tab()[f] = status;
    return f;
}

// Accepts streams from os_popen alone; any other stream gives -1 and stays open.
int os_pclose(FILE *stream)
{
    if (!stream)
        return -1;
    auto &tab = pipe_status_tab();
    auto it = tab.find(stream);
    if (it == tab.end())
        return -1;
    int status = it->second;
    // The entry is removed before the stream is closed, because a later fopen may reuse the same
    // address.
    tab.erase(it);
    std::fclose(stream);
    return status;
}

unsigned os_max_cmdline(void)
{
    // Hosts other than the one the limits 2047/7191 were made for take 65535.
    if (!(os_flags() & OS_FLAG_WINDOWS))
        return 65535;
    return (os_flags() & OS_FLAG_LONG_CMDLINE) ? 7191 : 2047;
}

// A whole decimal number (surrounding blanks allowed), else false.
static bool parse_int(const char *s, long *out)
{
    if (!s)
        return false;
    // strtol sets errno on overflow but does not clear it, so an old ERANGE would otherwise look
    // like a failure here.
    errno = 0;
    char *end;
    long v = std::strtol(s, &end, 10);
    // end equal to s means no digits were found. " 8 " parses as 8, while "8x" is refused below
    // and leaves the output unchanged.
    if (end == s || errno == ERANGE)
        return false;
    while (std::isspace(static_cast<unsigned char>(*end)))
        end++;
    if (*end)
        return false;
    *out = v;
    return true;
}

// The environment value counts when it is a whole number other than 0; a negative one becomes 1.
// Both sources are held between 1 and INT_MAX.
int os_cpu_count(int allow_override)
{
    long n;
    if (allow_override && parse_int(std::getenv("bamboo_capability_Cores"), &n) && n != 0)
        return n < 1 ? 1 : n > INT_MAX ? INT_MAX : int(n);
    long host = sysconf(_SC_NPROCESSORS_ONLN);
    return host < 1 ? 1 : host > INT_MAX ? INT_MAX : int(host);
}

// ---- Host, environment and time ----------------------------------------------

const char *os_describe(uint32_t *flags)
{
    static std::string *text;
    static uint32_t word;
    // The text is built on the first call and kept, so the returned pointer stays valid and later
    // calls return the same one.
    if (!text) {
        struct utsname u;
        text = new std::string;
        if (uname(&u) == 0)
            *text = std::string(u.sysname) + " " + u.release + " " + u.version + " " + u.machine;
        else
            *text = "unknown";
        word = OS_FLAG_POSIX | OS_FLAG_LONG_CMDLINE;
    }
    if (flags)
        *flags = word;
    return text->c_str();
}

const char *os_name(void) { return os_describe(nullptr); }

uint32_t os_flags(void)
{
    uint32_t f;
    os_describe(&f);
    return f;
}

char *os_progname(void)
{
    std::vector<char> buf(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return nullptr;
        // readlink adds no terminator and cuts long targets silently. A completely filled buffer
        // may therefore hold a cut path, and the read is repeated with twice the size.
        if (size_t(n) < buf.size())
            return dup_str(buf.data(), size_t(n));
        buf.resize(buf.size() * 2);
    }
}

// A null value removes the variable, while an empty text sets it to empty.
void os_setenv(const char *name, const char *value)
{
    if (!name || !*name)
        return;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

int64_t os_time(void)
{
    static bool tz_forced;
    if (!tz_forced) {
        // Changes the zone for the whole process and for children started later. The returned
        // count does not depend on it, but local time conversions do.
        setenv("TZ", "EST0EDT", 1);
        tzset();
        tz_forced = true;
    }
    return int64_t(std::time(nullptr));
}

char *os_getcwd(void)
{
    std::vector<char> buf(4096);
    while (!getcwd(buf.data(), buf.size())) {
        // ERANGE means the buffer was too small and is worth a larger one; other errors end the
        // attempt.
        if (errno != ERANGE)
            return nullptr;
        buf.resize(buf.size() * 2);
    }
    return dup_str(buf.data(), std::strlen(buf.data()));
}

char *os_short_path(const char *path)
{
    if (!file_exists(path))
        return nullptr;
    return dup_str(path, std::strlen(path));
}

// ---- Files and directories ----------------------------------------------------

bool file_exists(const char *path)
{
    struct stat st;
    return path && stat(path, &st) == 0;
}

bool is_directory(const char *path)
{
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The path without trailing separators (a lone "/" stays).
static std::string strip_trailing_seps(const char *path)
{
    std::string p = path;
    while (p.size() > 1 && is_sep(p.back()))
        p.pop_back();
    return p;
}

static size_t last_sep(const std::string &p)
{
    return p.find_last_of("/\\");
}

// Creates missing parents first, by recursion: for "a/b/c" it makes "a", then "a/b", then "a/b/c".
// The result is that of the last mkdir, so a directory that already exists gives -1; os_ensure_dir
// covers that case.
int os_mkdir_parents(const char *path)
{
    if (!path || !*path)
        return -1;
    std::string p = strip_trailing_seps(path);
    size_t s = last_sep(p);
    // A separator at position 0 means the parent is the root, which needs no creating.
    if (s != std::string::npos && s > 0) {
        std::string parent = p.substr(0, s);
        struct stat st;
        if (stat(parent.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return -1;
        } else if (os_mkdir_parents(parent.c_str()) != 0 && !is_directory(parent.c_str())) {
            return -1;
        }
    }
    return mkdir(p.c_str(), 0777);
}

// Gives 0 when the directory exists or was made, 1 when something else has that name, and -1 on
// failure.
int os_ensure_dir(const char *path)
{
    if (!path)
        return -1;
    struct stat st;
    if (stat(path, &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : 1;
    // Looks again after a failed mkdir, because another process may have made the directory in the
    // meantime.
    if (os_mkdir_parents(path) == 0 || is_directory(path))
        return 0;
    return -1;
}

// Deletes depth first and stops at the first failure, so an error leaves part of the tree in
// place.
int os_remove_tree(const char *path)
{
    if (!path)
        return -1;
    struct stat st;
    if (lstat(path, &st) != 0)
        return -1;
    // A link is removed itself: whatever it points at lies outside the tree.
    if (!S_ISDIR(st.st_mode))
        return unlink(path);
    DIR *d = opendir(path);
    if (!d)
        return -1;
    int rc = 0;
    while (struct dirent *e = readdir(d)) {
        // Following these two entries would revisit the same directory or climb out of the tree.
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
            continue;
        std::string child = std::string(path) + "/" + e->d_name;
        if (lstat(child.c_str(), &st) != 0) {
            rc = -1;
            break;
        }
        rc = S_ISDIR(st.st_mode) ? os_remove_tree(child.c_str()) : unlink(child.c_str());
        if (rc != 0)
            break;
    }
    closedir(d);
    // rmdir needs an empty directory, so it runs after all children are gone.
    return rc != 0 ? rc : rmdir(path);
}

// Refuses files and links, which os_remove_tree would unlink.
int os_remove_dir(const char *path)
{
    struct stat st;
    if (!path || lstat(path, &st) != 0 || !S_ISDIR(st.st_mode))
        return -1;
    return os_remove_tree(path);
}

// On a file system that ignores case, stat also succeeds for a different spelling, so the name is
// compared with the directory's own entries. Just the last component is checked.
bool os_name_case_matches(const char *path)
{
    if (!file_exists(path))
        return false;
    std::string p = strip_trailing_seps(path);
    size_t s = last_sep(p);
    // "a/B" is looked up as "B" in "a", "x" in the current directory, and "/x" in the root.
    std::string dir = s == std::string::npos ? "." : s == 0 ? "/" : p.substr(0, s);
    std::string name = s == std::string::npos ? p : p.substr(s + 1);
    if (name == "." || name == ".." || name == "/")
        return true;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return false;
    bool found = false;
    while (struct dirent *e = readdir(d)) {
        if (name == e->d_name) {
            found = true;
            break;
        }
    }
    closedir(d);
    return found;
}

// ---- Path helpers -------------------------------------------------------------

char *os_path_join_sep(const char *dir, const char *name, char sep)
{
    if (!dir || !*dir)
        return nullptr;
    std::string r = dir;
    if (!name)
        name = "";
    bool dir_ends = r.back() == sep;
    bool name_starts = *name == sep;
    if (dir_ends && name_starts)
        name++;
    else if (!dir_ends && !name_starts)
        r += sep;
    r += name;
    return dup_str(r);
}

char *os_path_join(const char *dir, const char *name) { return os_path_join_sep(dir, name, '/'); }

char *os_path_join_style(uint32_t style, const char *dir, const char *name)
{
    bool slash = (style & OS_FLAG_POSIX) && !(style & OS_FLAG_WINDOWS);
    return os_path_join_sep(dir, name, slash ? '/' : '\\');
}

// Works on the text alone, without looking at the disk, so ".." behind a link removes the link's
// name. "a/./b/../c" becomes "a/c": the dot is dropped, and ".." cuts "b" off the output built so
// far. The result is a new heap string, or null for null.
char *path_normalise(const char *path)
{
    if (!path)
        return nullptr;
    const std::string p = path;
    const size_t n = p.size();
    std::string out;
    size_t i = 0;
    // The root that ".." never removes: a drive ("X:") and a leading separator.
    if (n >= 2 && p[1] == ':') {
        out.append(p, 0, 2);
        i = 2;
    }
    if (i < n && is_sep(p[i])) {
        while (i + 1 < n && is_sep(p[i + 1]))
            i++;
        out += p[i++];
    }
    // Output up to this length is the root. A value of 0 marks a relative path, where an opening
    // ".." has to be kept.
    const size_t root = out.size();
    bool first = true;
    while (i < n) {
        char sep = '\0';
        if (is_sep(p[i])) {
            while (i < n && is_sep(p[i]))
                sep = p[i++];   // a run of separators keeps its last one
        }
        size_t j = i;
        while (j < n && !is_sep(p[j]))
            j++;
        const std::string comp = p.substr(i, j - i);
        i = j;
        // "." or ".." that opens a relative path stays.
        const bool leading = first && root == 0;
        first = false;
        // An empty component arises when the path ends in separators.
        if (comp.empty()) {
            if (!out.empty() && !is_sep(out.back()))
                out += sep;
        } else if (comp == "." && !leading) {
            // dropped with its separator
        } else if (comp == ".." && !leading) {
            size_t start = out.size();
            while (start > root && !is_sep(out[start - 1]))
                start--;
            const std::string last = out.substr(start);
            if (last.empty() || last == "..") {
                // Above the start of a relative path the ".." is kept; above
                // the root there is nothing to remove.
                if (root == 0) {
                    if (!out.empty())
                        out += sep;
                    out += "..";
                }
            } else if (last == ".") {
                // A kept opening "." followed by ".." turns into "..", so "./.." gives "..".
                out.replace(start, 1, "..");
            } else {
                // Also cuts the separator before the removed name, except where that separator
                // belongs to the root: "/a/.." gives "/".
                out.resize(start > root ? start - 1 : start);
            }
        } else {
            if (!out.empty() && !is_sep(out.back()))
                out += sep ? sep : '/';
            out += comp;
        }
    }
    // Drops a trailing separator from results of three characters or more, so "ab/" becomes "ab";
    // the one in "X:/" stays because it is the drive's root.
    if (out.size() >= 3 && is_sep(out.back()) && out[out.size() - 2] != ':')
        out.pop_back();
    // Everything can cancel out, as in "a/..", which means the current directory.
    if (out.empty() && n)
        out = ".";
    return dup_str(out);
}

bool path_is_absolute(const char *path) { return path && path[0] == '/'; }

// Gives null for a null path or when the current directory cannot be read. The caller frees the
// result.
char *path_absolute(const char *path)
{
    if (!path)
        return nullptr;
    if (path_is_absolute(path))
        return path_normalise(path);
    char *cwd = os_getcwd();
    if (!cwd)
        return nullptr;
    char *joined = os_path_join(cwd, path);
    std::free(cwd);
    char *r = path_normalise(joined);
    std::free(joined);
    return r;
}

// With "/a/b" as the current directory, "/a/b/c" gives "c" and "/a/b" gives ".". A path outside it
// comes back absolute.
char *path_relative_to_cwd(const char *path)
{
    char *abs = path_absolute(path);
    char *cwd = os_getcwd();
    if (!abs || !cwd) {
        std::free(cwd);
        return abs;
    }
    char *ncwd = path_normalise(cwd);
    std::free(cwd);
    size_t len = std::strlen(ncwd);
    char *r = nullptr;
    // Inside only at a separator boundary: /a/bc is not below /a/b.
    if (std::strncmp(abs, ncwd, len) == 0) {
        const char *rest = abs + len;
        // The last test covers the root as current directory: "/" ends in the separator itself, so
        // rest starts directly with a name.
        bool boundary = !*rest || is_sep(*rest) || (len && is_sep(ncwd[len - 1]));
        if (boundary) {
            if (is_sep(*rest))
                rest++;
            r = dup_str(*rest ? rest : ".", std::strlen(*rest ? rest : "."));
        }
    }
    std::free(ncwd);
    if (r) {
        std::free(abs);
        return r;
    }
    return abs;
}

// Returns a pointer into path, not a copy, so it lives as long as path does. A trailing separator
// gives an empty name.
const char *path_basename(const char *path)
{
    if (!path)
        return nullptr;
    const char *b = path;
    for (const char *p = path; *p; p++)
        if (is_sep(*p))
            b = p + 1;
    return b;
}

char *path_basename_dup(const char *path)
{
    const char *b = path_basename(path);
    return b ? dup_str(b, std::strlen(b)) : nullptr;
}

// The result includes the dot, so "x.tar.gz" gives ".gz". Without a dot it points at the name's
// terminator, which makes path_stem take the whole name.
const char *path_extension(const char *path)
{
    const char *b = path_basename(path);
    if (!b)
        return "";
    const char *dot = std::strrchr(b, '.');
    return dot ? dot : b + std::strlen(b);
}

char *path_stem(const char *path)
{
    const char *b = path_basename(path);
    if (!b)
        return nullptr;
    // Both pointers lie within the same text, so their difference is the length before the last
    // dot.
    return dup_str(b, size_t(path_extension(path) - b));
}

// "a/b" gives "a", and a bare name gives null, which callers can tell from a real directory.
char *path_dirname(const char *path)
{
    if (!path)
        return nullptr;
    const char *b = path_basename(path);
    if (b == path)
        return nullptr;
    size_t n = size_t(b - path) - 1;
    // The parent of "/name" is "/" itself.
    if (n == 0)
        n = 1;
    return dup_str(path, n);
}

// Tabs and line ends count as spaces too. The result is a new string even when no quotes are
// added.
char *quote_if_spaces(const char *text)
{
    if (!text)
        return nullptr;
    bool space = false;
    for (const char *p = text; *p; p++)
        space |= std::isspace(static_cast<unsigned char>(*p)) != 0;
    std::string r = space ? "\"" + std::string(text) + "\"" : std::string(text);
    return dup_str(r);
}

char *str_lower_inplace(char *text)
{
    for (char *p = text; p && *p; p++)
        *p = char(std::tolower(static_cast<unsigned char>(*p)));
    return text;
}

char *str_upper_inplace(char *text)
{
    for (char *p = text; p && *p; p++)
        *p = char(std::toupper(static_cast<unsigned char>(*p)));
    return text;
}

size_t wstr_len(const uint16_t *s)
{
    size_t n = 0;
    while (s && s[n])
        n++;
    return n;
}

// dst needs room for the units of src plus the ending zero, and the two must not overlap. A null
// src gives an empty text.
uint16_t *wstr_copy(uint16_t *dst, const uint16_t *src)
{
    size_t n = wstr_len(src);
    if (n)
        std::memcpy(dst, src, n * sizeof *src);
    dst[n] = 0;
    return dst;
}

uint16_t *wstr_dup(const uint16_t *src)
{
    if (!src)
        return nullptr;
    size_t n = wstr_len(src);
    auto *r = static_cast<uint16_t *>(mem_alloc((n + 1) * sizeof(uint16_t)));
    return wstr_copy(r, src);
}

// Compares unit by unit as unsigned numbers, with null equal to the empty text; a text sorts
// before its own extensions.
int wstr_compare(const uint16_t *a, const uint16_t *b)
{
    static const uint16_t empty[] = {0};
    if (!a)
        a = empty;
    if (!b)
        b = empty;
    for (;; a++, b++) {
        if (*a != *b)
            return *a < *b ? -1 : 1;
        if (!*a)
            return 0;
    }
}

// Changes the letters A to Z in place and leaves all other units alone.
uint16_t *wstr_lower(uint16_t *s)
{
    for (uint16_t *p = s; p && *p; p++)
        if (*p >= 'A' && *p <= 'Z')
            *p = uint16_t(*p + ('a' - 'A'));
    return s;
}

// ---- Searching ----------------------------------------------------------------

void *bsearch_range(const void *key, const void *base, size_t count, size_t size, os_cmp_fn cmp)
{
    // Signed bounds: high may fall below 0 when the key sorts first.
    long long low = 0, high = (long long)count - 1;
    const char *b = static_cast<const char *>(base);
    while (low <= high) {
        // With one element and a smaller key, mid is 0 and high becomes -1, which ends the loop; a
        // count of 0 starts out that way.
        long long mid = (low + high) / 2;
        const char *e = b + size_t(mid) * size;
        int c = cmp(key, e);
        if (c == 0)
            return const_cast<char *>(e);
        if (c < 0)
            high = mid - 1;
        else
            low = mid + 1;
    }
    return nullptr;
}
