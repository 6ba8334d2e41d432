/*
 * Runs a child process with its three standard streams on pipes, feeding and draining them from a
 * single poll loop before collecting the exit status. Around that stand a scoped temporary
 * directory and small file helpers. The message filters work line by line: only_uncovered judges
 * what without_uncovered leaves, and that relies on uncovered_line. global_bytes picks numbers out
 * of a JSON report by plain text search, without parsing it.
 */
#include "tests/tools/run/run.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace wextest {

// Throws only for a failed pipe or fork. Later failures show up as the child's status: 126 when
// the directory cannot be entered, 127 when the program cannot be started. argv must hold at least
// the program name.
RunResult run(const std::vector<std::string> &argv, const RunOptions &opt)
{
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err))
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The child must drop its copy of in[1] above all; holding the write end of its own input,
        // it would never see end of file.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0)
            _exit(126);
        // Removal comes before setting, so a name in both lists ends up set. Both come before
        // execvp, which therefore searches the changed PATH.
        for (const auto &name : opt.unsetenv)
            unsetenv(name.c_str());
        for (const auto &kv : opt.setenv)
            setenv(kv.first.c_str(), kv.second.c_str(), 1);
        std::vector<char *> args;
        for (const auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // _exit skips the exit handlers and buffered output that the child inherited from the
        // parent.
        _exit(127);
    }
    // While the parent held out[1] or err[1] open, its reads would never reach end of file and the
    // loop below would not finish.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    RunResult r;
    size_t written = 0;
    int infd = in[1];
    if (opt.input.empty()) {
        close(infd);
        infd = -1;
    } else {
        // A blocking write of a long input could stall here while the child is stalled on a full
        // output pipe, and neither would move.
        fcntl(infd, F_SETFL, O_NONBLOCK);
    }
    int outfd = out[0], errfd = err[0];
    // A descriptor of -1 marks a finished stream; the poll list is rebuilt each round from those
    // still open.
    while (outfd >= 0 || errfd >= 0 || infd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (outfd >= 0) fds[n++] = {outfd, POLLIN, 0};
        if (errfd >= 0) fds[n++] = {errfd, POLLIN, 0};
        if (infd >= 0) fds[n++] = {infd, POLLOUT, 0};
        if (poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < n; i++) {
            // A hang-up without data also counts as an event: the read then returns 0 and the
            // stream is closed.
            if (!fds[i].revents) continue;
            int fd = fds[i].fd;
            if (fd == infd) {
                ssize_t k = write(fd, opt.input.data() + written, opt.input.size() - written);
                if (k > 0) written += size_t(k);
                if (k < 0 || written == opt.input.size()) {
                    close(infd);
                    infd = -1;
                }
                continue;
            }
            char buf[65536];
            ssize_t k = read(fd, buf, sizeof buf);
            if (k <= 0) {
                close(fd);
                (fd == outfd ? outfd : errfd) = -1;
            } else {
                (fd == outfd ? r.out : r.err).append(buf, size_t(k));
            }
        }
    }
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
    // An exit status of 3 stays 3, while death by signal 9 gives 137.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

TempDir::TempDir()
{
    const char *base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/wextest-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable buffer ending in NUL.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir()
{
    // With an error code, remove_all reports a failure there instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &text)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

bool file_exists(const std::string &path)
{
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

namespace {
bool uncovered_line(const std::string &line)
{
    // The error limit cuts a long run of them short. A program whose data
    // and temporaries do not fit the RAM of a small device is no fault of
    // the reading either.
    return line.find(": (712) ") != std::string::npos || line.find(": (1466) ") != std::string::npos ||
           line.find(": too many errors (") != std::string::npos || line.find("(1358) no space for ") != std::string::npos ||
           line.find("(1359) no space for ") != std::string::npos || line.find("(1360) no space for ") != std::string::npos;
}
}  // namespace

std::string without_uncovered(const std::string &messages)
{
    std::string out;
    size_t at = 0;
    while (at < messages.size()) {
        size_t end = messages.find('\n', at);
        // The newline stays with its line, so kept lines come out byte for byte, including a last
        // one without a newline.
        end = end == std::string::npos ? messages.size() : end + 1;
        const std::string line = messages.substr(at, end - at);
        if (!uncovered_line(line))
            out += line;
        at = end;
    }
    return out;
}

bool only_uncovered(const std::string &messages)
{
    // Nothing was filtered out, so no statement was uncovered; empty messages end here too.
    if (without_uncovered(messages) == messages)
        return false;
    const std::string rest = without_uncovered(messages);
    size_t at = 0;
    while (at < rest.size()) {
        size_t end = rest.find('\n', at);
        end = end == std::string::npos ? rest.size() : end;
        const std::string line = rest.substr(at, end - at);
        // " (warning)" is ten characters long. The size test comes first because size() - 10 would
        // wrap round on a shorter line.
        if (!line.empty() && (line.size() < 10 || line.compare(line.size() - 10, 10, " (warning)") != 0))
            return false;
        at = end + 1;
    }
    return true;
}

std::vector<int> global_bytes(const std::string &json, const std::string &name)
{
    std::vector<int> out;
    const size_t at = json.find("\"name\":\"" + name + "\"");
    // A failed search hands npos on to the next step, so the single test of e covers all three.
    const size_t b = at == std::string::npos ? at : json.find("\"bytes\":[", at);
    const size_t e = b == std::string::npos ? b : json.find(']', b);
    if (e == std::string::npos)
        return out;
    // The 9 is the length of "bytes":[ with its quotes, which leaves only the text between the
    // brackets.
    const std::string list = json.substr(b + 9, e - b - 9);
    for (size_t p = 0; p < list.size();) {
        // atoi stops at the comma, so "18,0,255" gives 18, 0 and 255 in turn; an empty list never
        // enters the loop.
        out.push_back(std::atoi(list.c_str() + p));
        const size_t c = list.find(',', p);
        if (c == std::string::npos)
            break;
        p = c + 1;
    }
    return out;
}

}  // namespace wextest
