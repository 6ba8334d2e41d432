// Installation self test and checksum manifest.
#include "drivers/selftest.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <strings.h>
#include <unistd.h>

#include "drivers/cmdline.h"
#include "drivers/devices.h"
#include "drivers/machdep.h"
#include "drivers/options_process.h"
#include "support/osdep.h"
#include "support/shahash.h"
#include "support/wexinstdir.h"

namespace {

// Filled through problem() while tests run and printed by selftest() after the last result, so
// that failure details do not break up the pass/fail table.
argvec g_problems;

// The attribute has the compiler check arguments against the format. It sits on a separate
// declaration because GCC does not accept it in this position on a definition.
void verbosePrintf(std::FILE *stream, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void verbosePrintf(std::FILE *stream, const char *fmt, ...)
{
    if (!g_translation.verbose)
        return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stream, fmt, ap);
    va_end(ap);
    // Device names are printed without a newline, so they need the flush to show up before the
    // build that follows.
    std::fflush(stream);
}

void problem(const std::string &text)
{
    g_problems.push_back(text);
}

// Wipes a device name shown while its run lasts from the terminal line.
void eraseText(const std::string &text)
{
    // Must be silent under the same condition as verbosePrintf. Otherwise the backspaces step to
    // the start of the name, spaces overwrite it, and the second set returns the cursor, counting
    // one column per byte.
    if (!g_translation.verbose || text.empty())
        return;
    std::string back(text.size(), '\b');
    verbosePrintf(stdout, "%s%s%s", back.c_str(), std::string(text.size(), ' ').c_str(), back.c_str());
}

std::string lower(std::string text)
{
    // The cast matters: std::tolower is undefined for negative values, which a plain char can hold
    // for bytes above 127.
    for (char &c : text)
        c = char(std::tolower((unsigned char)c));
    return text;
}

// Case-insensitive substring search over the entry names, stopping at the first hit: "readme" is
// found in "README.txt". A directory that cannot be opened counts as not found.
bool findFileLike(const std::string &stem, const std::string &dir)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return false;
    bool found = false;
    std::string want = lower(stem);
    while (struct dirent *de = readdir(d)) {
        if (!std::strcmp(de->d_name, ".") || !std::strcmp(de->d_name, ".."))
            continue;
        if (lower(de->d_name).find(want) != std::string::npos) {
            found = true;
            break;
        }
    }
    closedir(d);
    return found;
}

// Yields -1 for an empty command, otherwise what drv_spawn returns. run_build takes 0 as success
// and anything else as failure.
int doexec(const argvec &argv)
{
    if (argv.empty())
        return -1;
    return drv_spawn(argv);
}

void rmfile(const std::string &path)
{
    if (drv_file_exists(path.c_str()))
        std::remove(path.c_str());
}

// Removes every entry of dir whose name begins with name without its
// extension.
void compile_cleanup(const std::string &dir, const std::string &name)
{
    // A source path ending in "wst.c" gives the stem "wst", so "wst.c" and "wst.elf" both match,
    // while "startup" has no dot and is used whole. The stem must not be empty, because a
    // comparison over zero characters matches every entry.
    std::string stem = drv_base_name(name);
    size_t dot = stem.rfind('.');
    if (dot != std::string::npos)
        stem.erase(dot);
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    // Paths are gathered first and removed after closedir, since deleting entries during a readdir
    // scan leaves it unspecified what the scan still returns.
    argvec doomed;
    while (struct dirent *de = readdir(d)) {
        if (!std::strcmp(de->d_name, ".") || !std::strcmp(de->d_name, ".."))
            continue;
        if (std::strncmp(de->d_name, stem.c_str(), stem.size()) == 0)
            doomed.push_back(drv_path_join(dir, de->d_name));
    }
    closedir(d);
    for (const std::string &path : doomed)
        os_remove_tree(path.c_str());
}

// A file that cannot be opened reads as an empty string, so a build that wrote no error file still
// gets its problem line.
std::string read_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// For display only: words are separated by spaces without quoting, and a trailing space remains.
std::string joined(const argvec &argv)
{
    std::string line;
    for (const std::string &a : argv)
        line += a + " ";
    return line;
}

bool write_text(const std::string &path, const char *text)
{
    std::ofstream out(path, std::ios::trunc);
    out << text;
    // Closing before the check flushes the buffer, so a write error that only shows at that point,
    // such as a full disk, is still reported.
    out.close();
    return !out.fail();
}

// A private directory for one test: its sources, its error file and
// everything its runs leave behind go there, and the children run inside it,
// so nothing outside it is created or removed. It goes with all its content.
class scratch_dir {
public:
    scratch_dir()
    {
        const char *base = nullptr;
        // The first variable that is set and not empty wins, in this order; "/tmp" is used when
        // none qualifies.
        for (const char *var : {"TEMP", "TMP", "TMPDIR"}) {
            const char *v = std::getenv(var);
            if (v && *v) {
                base = v;
                break;
            }
        }
        // The path has to be absolute because the constructor then changes into the directory, and
        // a relative one would no longer resolve from there.
        std::string pattern = drv_path_absolute(drv_path_join(base ? base : "/tmp", "wex8-selftest-XXXXXX"));
        // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated
        // buffer.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()))
            path_ = buf.data();
        char *cwd = os_getcwd();
        if (cwd) {
            saved_ = cwd;
            std::free(cwd);
        }
        // An empty path_ is the failure state: ok() turns false, make_source records a problem,
        // and the destructor does nothing.
        if (!path_.empty() && !saved_.empty() && chdir(path_.c_str()) != 0)
            path_.clear();
    }
    ~scratch_dir()
    {
        if (path_.empty())
            return;
        // The process goes back to its earlier directory first, so that it is not standing in the
        // one about to be removed.
        if (chdir(saved_.c_str()) != 0)
            std::fprintf(stderr, "Could not change to directory: \"%s\"\n", saved_.c_str());
        os_remove_tree(path_.c_str());
    }
    // A copy would have a second destructor change directory and remove the same tree.
    scratch_dir(const scratch_dir &) = delete;
    scratch_dir &operator=(const scratch_dir &) = delete;
    bool ok() const { return !path_.empty(); }
    const std::string &path() const { return path_; }
    std::string file(const char *name) const { return drv_path_join(path_, name); }

private:
    std::string path_;
    std::string saved_;
};

// Writes a test's source into its private directory; otherwise a problem.
bool make_source(const scratch_dir &dir, const char *name, const char *text, std::string &source)
{
    // source is set even if the write then fails, because the problem text quotes it. It is empty
    // when there is no directory.
    source = dir.ok() ? dir.file(name) : "";
    if (dir.ok() && write_text(source, text))
        return true;
    problem("Could not open temporary file \"" + source + "\"\n");
    return false;
}

// A driver the test runs, or "" with a problem naming it.
std::string locate(unsigned kind, const char *what)
{
    std::string path = getDriverPath(kind);
    if (path.empty())
        problem(std::string("Could not locate ") + what + " command line driver");
    return path;
}

// The device name as the family driver takes it.
std::string chip_name(const std::string &device)
{
    // Strips the family prefix in any letter case: "ZIM16X" and "rfzim16X" both become "16X".
    // Other names pass through unchanged.
    if (strncasecmp(device.c_str(), "rfzim", 5) == 0)
        return device.substr(5);
    if (strncasecmp(device.c_str(), "zim", 3) == 0)
        return device.substr(3);
    return device;
}

bool tstDocumentation(const char *)
{
    const char *docs = wexinstdir(WEXINSTDIR_DOCS);
    if (!docs || !is_directory(docs) || !findFileLike("readme", docs)) {
        problem("Could not find any README documentation");
        return false;
    }
    if (!findFileLike("user_guide", docs)) {
        problem("Could not find any user guide documentation");
        return false;
    }
    return true;
}

bool tstIntegrity(const char *)
{
    const char *version = wexinstdir(WEXINSTDIR_VERSION);
    std::string manifest = version ? drv_path_join(version, "manifest") : "";
    if (!version || !sha_verify_list(version, manifest.c_str())) {
        problem("The integrity test did not successfully validate");
        return false;
    }
    return true;
}

struct family_choice {
    bool zim, zim18, tuk;
};

// The whole text must match, ignoring case. A null, empty or unlisted value selects every family,
// so a misspelt family widens the run instead of emptying it.
family_choice families_of(const char *families)
{
    std::string f = families ? lower(families) : "";
    if (f == "tuk")
        return {false, false, true};
    if (f == "zim")
        return {true, false, false};
    if (f == "zim18")
        return {false, true, false};
    if (f == "zim:zim18" || f == "zim18:zim")
        return {true, true, false};
    return {true, true, true};
}

bool tuk_device_tested(const std::string &device)
{
    for (const char *skipped : {"Quilet11", "Quilet12", "Quilet15"})
        if (!strcasecmp(device.c_str(), skipped))
            return false;
    return true;
}

// One run of a test build; a failure becomes a problem line naming the
// device, the status, the command line and, when given, the error file.
bool run_build(const std::string &device, const argvec &cmd, const char *heading, const std::string &errfile)
{
    int status = doexec(cmd);
    if (status == 0)
        return true;
    char head[64];
    std::snprintf(head, sizeof head, "\t\terror(%d): ", status);
    std::string text = device + head + joined(cmd);
    if (heading)
        text += std::string("\nMessages from ") + heading + ":\n" + read_text(errfile);
    problem(text);
    return false;
}

// Builds one small program for each device of the wanted families: ZIM devices first as C90 and
// then as C99, TUK devices once. Both drivers must be found before the loop, even if the argument
// names a single family. Failures are collected and the loop goes on to the next device.
bool tstCompile(const char *families)
{
    argvec devices = getSupportedDevices();
    if (devices.empty())
        return false;
    family_choice want = families_of(families);
    scratch_dir dir;
    std::string source;
    if (!make_source(dir, "wst.c", "#include <wex.h>\n#include <stdio.h>\nint main(void) { }\n", source))
        return false;
    std::string errfile = dir.file("errors");
    std::string gcc = locate(DRIVER_TUK_GCC, "TUK");
    if (gcc.empty())
        return false;
    std::string wex8 = locate(DRIVER_WEX8, "WEX8");
    if (wex8.empty())
        return false;
    const char *version = wexinstdir(WEXINSTDIR_VERSION);
    std::string dfp = drv_path_join(drv_path_join(version ? version : "", "dfp"), "wex8");

    bool failed = false;
    for (const std::string &device : devices) {
        uint32_t type = option_DeviceType(device.c_str());
        // The types are compared for equality, not masked, so a device typed DEV_ZIM_ANY (6) takes
        // neither branch.
        if ((type == DEV_ZIM && want.zim) || (type == DEV_ZIM18 && want.zim18)) {
            argvec cmd = {wex8};
            if (cmdline_debug_seen())
                cmd.push_back("--wexdebug");
            // Index of the "--std" word, which follows "-q" and "-E" in the list below. It is 3
            // normally and 4 with "--wexdebug" present. Adding a word ahead of "--std" means
            // changing the 2, or the C99 run would overwrite another option.
            size_t std_at = cmd.size() + 2;
            for (const std::string &w : {std::string("-q"), "-E" + errfile, std::string("--std=c90"),
                                         std::string("--opt=none"), std::string("--msgdisable=0"),
                                         std::string("--rom=default,0-100"), "--chip=" + chip_name(device),
                                         "--outdir=" + dir.path(), source})
                cmd.push_back(w);
            std::string shown = device + " (c90)";
            verbosePrintf(stdout, "%s", shown.c_str());
            bool ok = run_build(device, cmd, "compiler", errfile);
            eraseText(shown);
            if (!ok) {
                failed = true;
                continue;
            }
            // failed covers the whole loop, so after the first failure the remaining ZIM devices
            // get their C90 build but no C99 build.
            if (failed)
                continue;
            cmd[std_at] = "--std=c99";
            shown = device + " (c99)";
            verbosePrintf(stdout, "%s", shown.c_str());
            if (!run_build(device, cmd, "compiler", errfile))
                failed = true;
            eraseText(shown);
        } else if (type == DEV_TUK && want.tuk && tuk_device_tested(device)) {
            // No error file is passed here, hence the null heading below, which makes run_build
            // leave out the messages section. No output location is given either, so the build
            // relies on running inside the scratch directory.
            argvec cmd = {gcc, "-mmcu=" + device, "-mdevice=" + device, "-mdfp=" + dfp, source};
            verbosePrintf(stdout, "%s", device.c_str());
            if (!run_build(device, cmd, nullptr, ""))
                failed = true;
            eraseText(device);
        }
    }
    // The early returns above skip this cleanup and depend on the destructor of dir, which removes
    // the whole directory in either case.
    rmfile(errfile);
    compile_cleanup(dir.path(), source);
    compile_cleanup(dir.path(), "startup");
    return !failed;
}

bool tstZIMASAssemble(const char *)
{
    argvec devices = getSupportedDevices();
    if (devices.empty()) {
        problem("Could not generate a supported device list");
        return false;
    }
    scratch_dir dir;
    std::string source;
    if (!make_source(dir, "wst.sx", "#include <wex.inc>\npsect foo\nbar:\n\tnop\n\tend bar", source))
        return false;
    std::string errfile = dir.file("errors");
    std::string zimas = locate(DRIVER_ZIMAS, "ZIM-AS");
    if (zimas.empty())
        return false;
    bool failed = false;
    for (const std::string &device : devices) {
        uint32_t type = option_DeviceType(device.c_str());
        // Devices of other types are passed over without a result, so they can neither fail the
        // test nor show up in the output.
        if (type != DEV_ZIM && type != DEV_ZIM18)
            continue;
        verbosePrintf(stdout, "%s", device.c_str());
        argvec cmd = {zimas};
        if (cmdline_debug_seen())
            cmd.push_back("--wexdebug");
        // The outputs are named after the source, beside it, and never
        // written over it.
        for (const std::string &w : {"-mcpu=" + chip_name(device), std::string("-Xwex8"), "-E" + errfile,
                                     std::string("-mrom=default,0-100"), std::string("-o"), dir.file("wst.elf"),
                                     source})
            cmd.push_back(w);
        if (!run_build(device, cmd, "ZIM-AS", errfile))
            failed = true;
        eraseText(device);
    }
    rmfile(errfile);
    compile_cleanup(dir.path(), source);
    return !failed;
}

struct selftest_row {
    const char *name;
    const char *description;
    bool (*test)(const char *argument);
    const char *argument;
};

// selftest() takes the first row whose name begins the requested item, so a name that is a prefix
// of another must come after it. The row with a null test ends the table.
const selftest_row selftest_table[] = {
    {"docs", "Compiler documentation exists", tstDocumentation, nullptr},
    {"integrity", "Installation integrity", tstIntegrity, nullptr},
    {"compile", "Compile for every device", tstCompile, nullptr},
    {"zim-as", "ZIM-AS: assemble for every device", tstZIMASAssemble, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

struct queued_test {
    const selftest_row *row;
    bool has_argument;
    std::string argument;
};

// The checksum list of the version directory, written beside it under the
// name "manifest". The manifest itself is left out of the list, so that a
// second run does not record the digest of the file it is replacing; the
// list is complete before the new file appears.
bool write_manifest(uint32_t style, const std::string &version, const std::string &manifest)
{
    vector *list = VEC_CREATE();
    // Hashes the current directory, so the caller must already have changed into the version
    // directory. The recorded paths are then relative to it.
    sha_hash_tree(style, list, ".", ".");
    // Built in the same path style as the entries, because the comparison below is an exact string
    // match.
    char *self = os_path_join_style(style, ".", "manifest");
    std::string text;
    for (uint32_t i = 0; i < vec_size(list); i++) {
        const sha_hash_entry *e = static_cast<const sha_hash_entry *>(vec_get(list, i));
        if (self && !std::strcmp(e->path, self))
            continue;
        text += std::string(e->hash) + " *" + e->path + "\n";
    }
    std::free(self);
    sha_free_entries(list);
    // The temporary file is created after hashing, so it is not listed itself, and in the target
    // directory, so that rename stays within one file system and replaces the old manifest in one
    // step.
    std::string pattern = drv_path_join(version, "manifest.XXXXXX");
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    int fd = mkstemp(buf.data());
    if (fd < 0)
        return false;
    bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    // close comes first in the expression so that the descriptor is released even when the write
    // fell short.
    ok = close(fd) == 0 && ok;
    ok = ok && rename(buf.data(), manifest.c_str()) == 0;
    if (!ok)
        std::remove(buf.data());
    return ok;
}

}  // namespace

int selftest(const std::string &list)
{
    std::vector<queued_test> queue;
    std::stringstream items(list);
    for (std::string item; std::getline(items, item, ',');) {
        if (item.empty())
            continue;
        // With "compile:zim" the name takes 7 characters and the argument starts at index 8,
        // giving "zim". The separator is skipped without being checked. Items that match no row
        // are dropped, and an item given twice runs twice.
        for (const selftest_row *row = selftest_table; row->test; row++) {
            size_t n = std::strlen(row->name);
            if (strncasecmp(item.c_str(), row->name, n) != 0)
                continue;
            queued_test q{row, item.size() > n, ""};
            if (q.has_argument)
                q.argument = item.substr(n + 1);
            queue.push_back(q);
            break;
        }
    }
    // Reached for an empty list and also when no item matched. The whole table then runs, with
    // printing switched on so that the results can be seen.
    if (queue.empty()) {
        for (const selftest_row *row = selftest_table; row->test; row++)
            queue.push_back({row, false, ""});
        if (!g_translation.verbose)
            g_translation.verbose = 1;
    }
    verbosePrintf(stdout, "Self test:\n");
    bool all = true;
    for (const queued_test &q : queue) {
        verbosePrintf(stdout, "\t[%10s]\t%-40s\t\t", q.row->name, q.row->description);
        bool pass = q.row->test(q.has_argument ? q.argument.c_str() : q.row->argument);
        verbosePrintf(stdout, pass ? "pass\n" : "fail\n");
        // The test has already run by now, so an earlier failure does not stop later tests; it
        // only fixes the exit status at 1.
        all = all && pass;
    }
    // These lines go through verbosePrintf too, so without the verbose switch a failure shows only
    // in the return value.
    if (!g_problems.empty()) {
        verbosePrintf(stderr, "\nProblems identified:\n");
        for (const std::string &p : g_problems)
            verbosePrintf(stderr, "\t%s\n", p.c_str());
        verbosePrintf(stderr, "\n");
    }
    return all ? 0 : 1;
}

int selfinit(const std::string &dir)
{
    // Refusals are written whatever the print switch says: a run that writes
    // nothing must not look like a success.
    auto refuse = [](const std::string &where) {
        std::fprintf(stderr, "A valid compiler installation could not be found at: %s\n", where.c_str());
        return 1;
    };
    // The directory has to be set before the queries below, which depend on it. An empty dir keeps
    // the default installation.
    if (!dir.empty() && wexinstdir_set(dir.c_str()) != 0)
        return refuse(dir);
    const char *version = wexinstdir(WEXINSTDIR_VERSION);
    const char *bin = wexinstdir(WEXINSTDIR_BIN);
    if (!version || !bin)
        return refuse(dir);
    verbosePrintf(stdout, "Compiler installation found at: %s\n", version);
    // Decided by which driver the bin directory holds, not by the host, so the manifest gets the
    // path style of the installation being hashed.
    bool windows;
    if (drv_file_exists(drv_path_join(bin, "wex8-cc.exe").c_str()))
        windows = true;
    else if (drv_file_exists(drv_path_join(bin, "wex8-cc").c_str()))
        windows = false;
    else
        return refuse(dir.empty() ? version : dir);
    verbosePrintf(stdout, "Compiler installation identified as %swindows OS\n", windows ? "" : "non-");
    verbosePrintf(stdout, "Generating installation integrity hashes...");

    char *cwd = os_getcwd();
    std::string saved = cwd ? cwd : "";
    std::free(cwd);
    // Without a known directory to return to, the change is not attempted at all.
    if (saved.empty() || chdir(version) != 0) {
        std::fprintf(stderr, "Could not change to directory: \"%s\"\n", version);
        return 1;
    }
    std::string manifest = drv_path_join(version, "manifest");
    bool written = write_manifest(windows ? OS_FLAG_WINDOWS : os_flags(), version, manifest);
    // Failing to return is reported but does not alter the result, which depends only on whether
    // the manifest was written.
    if (chdir(saved.c_str()) != 0)
        std::fprintf(stderr, "Could not change to directory: \"%s\"\n", saved.c_str());
    if (!written) {
        std::fprintf(stderr, "Could not write \"%s\"\n", manifest.c_str());
        return 1;
    }
    verbosePrintf(stdout, "done\n");
    verbosePrintf(stdout, "Compiler integrity hash file save to: %s\n", manifest.c_str());
    return 0;
}

int selftest_option(const char *word)
{
    // Splits at the first "=", so later ones stay in the value. Without one the value is empty,
    // which means all tests for selftest and the default installation for selfinit.
    const char *eq = std::strchr(word, '=');
    std::string rest = eq ? eq + 1 : "";
    if (std::strncmp(word, "--selfinit", 10) == 0)
        return selfinit(rest);
    return selftest(rest);
}
