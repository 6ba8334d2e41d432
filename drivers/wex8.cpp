// The front driver of the ZIM tool chain: rewrites a few options, picks the
// family driver (zimc, or zimc18 for high-end devices, or their debug
// builds) and runs it once, through a command file when the line is too long.
// Its own messages go to the error file named by "-E", or to standard output.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <strings.h>
#include <unistd.h>

#include "support/alert.h"
#include "drivers/cmdline.h"
#include "drivers/machdep.h"
#include "drivers/options.h"
#include "support/registry.h"

namespace {

struct ext_row {
    int id;
    const char *name;
    const char *option;   // appended when the extension is selected, or null
};

const ext_row ext_table[] = {
    {1, "WEX8", nullptr},
    {2, "ZCF", "--ccmode=zcf"},
    {3, "QAR", "--ccmode=qar"},
};

// Filled by read_word while the arguments are scanned, then used by wex8_main and the redirection
// functions. The output list holds no program name; wex8_run puts that in front of a copy.
struct front_state {
    argvec out;
    argvec extensions;
    // Points into ext_table, so comparing pointers is enough to tell whether two names chose the
    // same extension.
    const ext_row *selected = nullptr;
    std::string driver = "zimc";
    bool chip_given = false;
    // Appended to the family driver's name: "d" turns "zimc18" into "zimc18d".
    std::string suffix;
    unsigned verbose = 0;
    // Set by "--memorysummary" until the next word has shown whether it is the summary directory.
    bool summary_pending = false;
    bool chipinfo = false;
    std::string cmdfile;
    // Error file.
    std::string errname;
    int errfd = -1;
    bool append = false;
    // A duplicate of the user's standard error, made at the first redirection and kept open so
    // that it can be restored before every run.
    int saved_stderr = -1;
    bool buffers_set = false;
};

front_state S;

bool begins_nocase(const std::string &word, const char *prefix)
{
    return strncasecmp(word.c_str(), prefix, std::strlen(prefix)) == 0;
}

bool is_nocase(const std::string &word, const char *text)
{
    return strcasecmp(word.c_str(), text) == 0;
}

void wex8_select_ext(const std::string &name, argvec &out)
{
    const ext_row *row = nullptr;
    for (const ext_row &r : ext_table)
        if (is_nocase(name, r.name))
            row = &r;
    if (!row)
        alert_msg(1443, name.c_str());
    // Repeating an extension is harmless: "--zcf --ext=ZCF" selects the same row twice and adds
    // "--ccmode=zcf" once. Two different extensions are reported as a conflict.
    if (S.selected) {
        if (S.selected != row)
            alert_msg(1444, S.selected->name, row->name);
        return;
    }
    S.selected = row;
    if (row->option)
        out.push_back(row->option);
}

// Sends the driver's messages to the error file, or to standard output when none was named. It is
// called before the first run and again after each one, paired with restore_stderr inside
// wex8_run.
void wex8_redirect_stderr()
{
    // Text still buffered must leave through the old descriptor before it is replaced.
    std::fflush(stdout);
    std::fflush(stderr);
    if (S.saved_stderr < 0)
        S.saved_stderr = dup(STDERR_FILENO);
    if (S.errname.empty()) {
        dup2(STDOUT_FILENO, STDERR_FILENO);
    } else {
        if (S.errfd < 0) {
            if (S.append) {
                // Opened without O_CREAT, so a file that does not exist yet falls through to the
                // creating open below. Seeking to the end places new messages after whatever the
                // family driver wrote during its run.
                S.errfd = open(S.errname.c_str(), O_RDWR | O_CLOEXEC);
                if (S.errfd >= 0 && lseek(S.errfd, 0, SEEK_END) < 0) {
                    close(S.errfd);
                    S.errfd = -1;
                }
            }
            if (S.errfd < 0) {
                S.errfd = open(S.errname.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
                S.append = true;   // every later opening appends
            }
            if (S.errfd < 0)
                alert_msg(141, "error", S.errname.c_str());
        }
        dup2(S.errfd, STDERR_FILENO);
    }
    if (!S.buffers_set) {
        // Line buffering keeps the driver's lines in order with its child's.
        S.buffers_set = true;
        std::setvbuf(stdout, nullptr, _IOLBF, 512);
        std::setvbuf(stderr, nullptr, _IOLBF, 512);
    }
}

// Gives the user's own standard error back (for the family driver's run).
void restore_stderr()
{
    std::fflush(stderr);
    if (S.saved_stderr >= 0)
        dup2(S.saved_stderr, STDERR_FILENO);
    // Closing the file forces the next redirection to open it again and find its new end, past the
    // child's output.
    if (S.errfd >= 0) {
        close(S.errfd);
        S.errfd = -1;
    }
}

int wex8_spawn(const argvec &args, bool forced)
{
    return cmdfile_spawn(args, forced, cmdfile_quote_peer, S.verbose != 0);
}

// Runs one family driver with the user's standard error in place and returns whether it exited
// with 0. The arguments are copied, so the caller can pass the same list to a second driver.
bool wex8_run(const std::string &name, const argvec &args)
{
    argvec copy = args;
    const char *path = reg_mkpath(PATH_KIND_BIN, name.c_str());
    copy.insert(copy.begin(), path ? path : name);
    restore_stderr();
    int status = wex8_spawn(copy, false);
    wex8_redirect_stderr();
    if (status == 0)
        return true;
    if (status == -1)
        alert_msg(900, copy[0].c_str());
    alert_msg(908, status);
    return false;
}

// The first "--chip=" line of the command file decides the family driver.
void choose_driver_from_cmdfile()
{
    std::ifstream in(S.cmdfile);
    // A file that cannot be opened yields no lines and leaves the driver as it was.
    for (std::string line; in && std::getline(in, line);) {
        for (char &c : line)
            c = char(std::tolower((unsigned char)c));
        if (line.find("--chip=") != std::string::npos) {
            S.driver = line.find("--chip=18") != std::string::npos ? "zimc18" : "zimc";
            return;
        }
    }
}

void put_forward_first(argvec &out)
{
    std::string forward = drv_trace_forward();
    if (!forward.empty())
        out.insert(out.begin(), forward);
}

// Sorts one argument into the state, the child's list or both. The order of the tests matters: the
// early checks may fall through, so "--chip=18F4520" first selects zimc18 and is then passed on by
// the "--chip=" branch.
void read_word(const std::string &word)
{
    argvec &out = S.out;
    if (word.compare(0, 11, "--wexdebug=") == 0)
        return;   // applied when the arguments were read
    if (word == "--wex8cc")
        drv_trace_set_app("wex8-cc");
    if (begins_nocase(word, "--chip=18"))
        S.driver = "zimc18";
    if (S.summary_pending) {
        S.summary_pending = false;
        // "--memorysummary out" becomes "--summary=+xml --summarydir=out". A word starting with a
        // dash is no directory and is handled as usual below.
        if (word[0] != '-') {
            out.push_back("--summarydir=" + word);
            return;
        }
    }
    if (begins_nocase(word, "--bins=debug")) {
        S.suffix = "d";
    } else if (begins_nocase(word, "--bins=release")) {
        S.suffix.clear();
    } else if (begins_nocase(word, "--chip=")) {
        S.chip_given = true;
        out.push_back(word);
    } else if (is_nocase(word, "--chipinfo")) {
        S.chipinfo = true;
    } else if (is_nocase(word, "-v")) {
        S.verbose++;
        out.push_back(word);
    } else if (is_nocase(word, "-q") || is_nocase(word, "--ver")) {
        // The last word wins: "-v -q" runs quietly, "-q -v" prints again.
        S.verbose = 0;
        out.push_back(word);
    } else if (is_nocase(word, "--memorysummary")) {
        out.push_back("--summary=+xml");
        S.summary_pending = true;
    } else if (is_nocase(word, "--zcf")) {
        S.extensions.push_back("zcf");
    } else if (begins_nocase(word, "--ext=")) {
        S.extensions.push_back(word.substr(6));
    } else if (begins_nocase(word, "--std=")) {
        reg_set_c_stdlib(word.substr(6).c_str());
        out.push_back(word);
    } else if (word[0] == '@') {
        S.cmdfile = word.substr(1);
        out.push_back(word);
    } else if (begins_nocase(word, "-E")) {
        // Without a file name the error name is not touched, and both forms reach the child as
        // plain "-E".
        if (is_nocase(word, "-E") || is_nocase(word, "-E+")) {
            out.push_back("-E");
        } else if (begins_nocase(word, "-E+")) {
            S.errname = word.substr(3);
            S.append = true;
            out.push_back(word);
        } else {
            // Truncated here; the family driver appends to it.
            S.errname = word.substr(2);
            S.append = false;
            out.push_back("-E+" + S.errname);
        }
    } else {
        out.push_back(word);
    }
}

}  // namespace

int wex8_main(int argc, char **argv)
{
    alert_set_appname("wex8");
    alert_set_exit_hook(drv_trace_at_exit);
    drv_trace_set_app("wex8");
    argvec args = cmdline_args(argc, argv);
    // Set before the arguments are read, so that a "--std=" word overrides it.
    reg_set_c_stdlib("c90");
    for (const std::string &word : args)
        read_word(word);
    // Waits until every word is read, since "-E" may stand anywhere; the extension errors below
    // then already go to the right place.
    wex8_redirect_stderr();

    bool ok;
    if (S.chipinfo) {
        S.out.push_back("-q");
        S.out.push_back("--chipinforaw");
        S.verbose = 0;
        put_forward_first(S.out);
        // Both results are stored before they are combined, so the second driver runs even when
        // the first succeeds. One success is enough.
        bool mid = wex8_run("zimc" + S.suffix, S.out);
        bool high = wex8_run("zimc18" + S.suffix, S.out);
        ok = mid || high;
    } else {
        for (const std::string &name : S.extensions)
            wex8_select_ext(name, S.out);
        // A "--chip=" on the command line takes precedence over one inside the command file.
        if (!S.chip_given && !S.cmdfile.empty())
            choose_driver_from_cmdfile();
        // The default extension has no option of its own, so this adds nothing to the child's
        // line.
        if (!S.selected)
            wex8_select_ext("WEX8", S.out);
        put_forward_first(S.out);
        ok = wex8_run(S.driver + S.suffix, S.out);
    }
    drv_trace_at_exit();
    std::fflush(stdout);
    std::fflush(stderr);
    // The child's own exit status is reduced to 0 or 1.
    return ok ? 0 : 1;
}

int main(int argc, char **argv)
{
    return wex8_main(argc, argv);
}
