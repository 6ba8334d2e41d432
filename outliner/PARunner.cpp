/*
 * Starts one child program with its standard output and standard error on two pipes, drains both
 * and turns the wait status into an exit code. The calling thread reads standard output while a
 * second thread reads standard error, because a child blocked on a full pipe would never end. The
 * members child_ and pipes_ record what is still live, with -1 for nothing, so closing and waiting
 * may be repeated. The pipes have to be drained and closed before the wait, and any failure on the
 * way leaves as an exception.
 */
#include "outliner/PARunner.h"

#include "outliner/PAException.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace pa {

namespace {

constexpr size_t kChunk = 4096;

// A pipe pair whose descriptors are not inherited by children.
void makePipe(int fds[2])
{
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw PAException("_pipe() failed", __FILE__, __LINE__, "open_pipe_for_read");
}

// The pipes carry text: line ends CR LF become LF, then one NUL ends it.
void finishText(std::vector<char> &buffer)
{
    // Compacts in place: w never passes r, so no unread byte is overwritten. The four bytes a, CR,
    // LF, b shrink to three and then gain the NUL; a CR without a following LF stays.
    size_t w = 0;
    for (size_t r = 0; r < buffer.size(); ++r) {
        if (buffer[r] == '\r' && r + 1 < buffer.size() && buffer[r + 1] == '\n')
            continue;
        buffer[w++] = buffer[r];
    }
    buffer.resize(w);
    if (buffer.empty() || buffer.back() != '\0')
        buffer.push_back('\0');
}

}  // namespace

bool readPipeChunks(int fd, std::vector<char> &buffer, int wake)
{
    char block[kChunk];
    for (;;) {
        if (wake != -1) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
            const int n = poll(fds, 2, -1);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            // Tested before the data descriptor, so a request to give up wins even when more input
            // is waiting.
            if (fds[1].revents != 0)
                return false;
        }
        const ssize_t got = read(fd, block, sizeof block);
        // Zero means end of file, which comes only when every copy of the pipe's write end is
        // closed, including those inherited by the child's own children.
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        buffer.insert(buffer.end(), block, block + got);
    }
}

PARunner::~PARunner()
{
    // Only reached with a live child when a failure is unwinding.
    ClosePipes();
    if (child_ != -1) {
        terminateChild();
        int status = 0;
        // An interrupted wait is repeated; another error just ends the loop, since a destructor
        // must not throw here.
        while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
        }
        child_ = -1;
    }
}

std::string PARunner::text(const std::vector<char> &buffer)
{
    std::string s(buffer.begin(), buffer.end());
    const size_t nul = s.find('\0');
    if (nul != std::string::npos)
        s.resize(nul);
    return s;
}

int PARunner::Run(const std::vector<std::string> &args, std::vector<char> &out, std::vector<char> &err)
{
    child_ = SpawnChildProcess(args);
    // Local buffers keep the caller's vectors untouched when reading throws.
    std::vector<char> o, e;
    Read(o, e);
    finishText(o);
    finishText(e);
    out = std::move(o);
    err = std::move(e);
    if (ClosePipes())
        throw PAException("_close() failed", __FILE__, __LINE__, "Run");
    return Wait();
}

pid_t PARunner::SpawnChildProcess(const std::vector<std::string> &args)
{
    // Reaps a child left over from an earlier run that threw before its wait; without one this
    // returns at once.
    Wait();
    if (args.empty())
        throw PAException("_spawnvp() failed, child process not started", __FILE__, __LINE__, "SpawnChildProcess");

    int outPipe[2], errPipe[2];
    makePipe(outPipe);
    try {
        makePipe(errPipe);
    } catch (...) {
        close(outPipe[0]);
        close(outPipe[1]);
        throw;
    }

    // The child gets the arguments exactly as given: no shell, no quoting.
    std::vector<char *> argv;
    // The pointers borrow from args, which stays alive through the spawn call. The list must end
    // with a null pointer.
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors made by dup2 do not carry close-on-exec, so the child keeps 1 and 2 while the
    // original pipe ends vanish at its exec.
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its write ends, or its reads would never see end of file. This comes
    // before the rc check so that both outcomes close them.
    close(outPipe[1]);
    close(errPipe[1]);
    pipes_[1] = outPipe[0];
    pipes_[2] = errPipe[0];
    if (rc != 0) {
        ClosePipes();
        throw PAException("_spawnvp() failed, child process not started", __FILE__, __LINE__, "SpawnChildProcess");
    }
    return pid;
}

void PARunner::terminateChild()
{
    if (child_ != -1)
        kill(child_, SIGKILL);
}

bool PARunner::Read(std::vector<char> &out, std::vector<char> &err)
{
    out.clear();
    err.clear();

    // Wakes the standard-error reader when it has to be given up.
    int wake[2];
    if (pipe2(wake, O_CLOEXEC) != 0)
        throw PAException("_pipe() failed", __FILE__, __LINE__, "Read");

    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    bool errOk = false;
    std::thread reader;
    try {
        reader = std::thread([&] {
            const bool ok = readPipeChunks(pipes_[2], err, wake[0]);
            std::lock_guard<std::mutex> g(lock);
            errOk = ok;
            done = true;
            finished.notify_one();
        });
    } catch (...) {
        close(wake[0]);
        close(wake[1]);
        throw;
    }

    // Every way out of here stops the reader and joins it first; a failure
    // also ends the child, so that nothing is left waiting on the pipes.
    bool readerRunning = true;
    auto stopReader = [&] {
        if (readerRunning) {
            if (write(wake[1], "x", 1) < 0) {
                // The reader ends anyway once the child's pipe closes.
            }
            // Joining comes before closing, because the reader may still be polling wake[0].
            reader.join();
            close(wake[0]);
            close(wake[1]);
            readerRunning = false;
        }
    };
    auto fail = [&](const char *message) {
        // Killing first keeps the final wait from blocking, and the pipes close only after the
        // reader has let go of them. Wait also resets child_, so the destructor finds nothing to
        // do.
        terminateChild();
        stopReader();
        ClosePipes();
        Wait();
        throw PAException(message, __FILE__, __LINE__, "Read");
    };

    if (!readPipeChunks(pipes_[1], out))
        fail("read() failed");

    bool inTime;
    {
        std::unique_lock<std::mutex> g(lock);
        // The limit counts from the end of standard output. The predicate covers a reader that
        // finished before this wait began, whose notification would otherwise be missed.
        inTime = finished.wait_for(g, std::chrono::seconds(stderrWaitSeconds), [&] { return done; });
    }
    if (!inTime)
        fail("Reading stderr of child process failed");
    // The reader has finished: this only joins it.
    stopReader();
    if (!errOk)
        fail("read() failed");
    return true;
}

bool PARunner::ClosePipes()
{
    bool failed = false;
    for (int i : {1, 2}) {
        if (pipes_[i] != -1) {
            if (close(pipes_[i]) != 0)
                failed = true;
            // Reset even after a failed close, so a descriptor number is never closed twice.
            pipes_[i] = -1;
        }
    }
    return failed;
}

int PARunner::Wait()
{
    if (child_ == -1)
        return -1;
    int status = 0;
    pid_t got;
    while ((got = waitpid(child_, &status, 0)) < 0 && errno == EINTR) {
    }
    if (got < 0)
        throw PAException("_cwait() failed", __FILE__, __LINE__, "Wait");
    // Cleared only once the child is reaped. A child killed by signal 9, for example, then yields
    // 137.
    child_ = -1;
    // A child ended by a signal failed; its status must not read as 0.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 1;
}

}  // namespace pa
