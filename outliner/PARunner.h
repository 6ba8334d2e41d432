// Runs one child program with an argument vector, captures its standard
// output and standard error completely, and returns its exit status.
#ifndef PA_PARUNNER_H
#define PA_PARUNNER_H

#include <string>
#include <sys/types.h>
#include <vector>

namespace pa {

class PARunner {
public:
    // How long standard error may still be read after standard output ended.
    static constexpr int kStderrWaitSeconds = 30;

    PARunner() = default;
    ~PARunner();
    PARunner(const PARunner &) = delete;
    PARunner &operator=(const PARunner &) = delete;

    // Runs args[0] (searched along PATH) with `args`. Each buffer afterwards
    // holds the captured text followed by one NUL byte, CR LF turned into LF.
    // A child ended by a signal gives 128 plus the signal number.
    int Run(const std::vector<std::string> &args, std::vector<char> &out, std::vector<char> &err);

    // Seconds allowed for the standard-error reader; tests shorten it.
    int stderrWaitSeconds = kStderrWaitSeconds;

    // The captured text of a buffer, up to its NUL byte.
    static std::string text(const std::vector<char> &buffer);

private:
    pid_t SpawnChildProcess(const std::vector<std::string> &args);
    bool Read(std::vector<char> &out, std::vector<char> &err);
    bool ClosePipes();
    int Wait();
    void terminateChild();

    pid_t child_ = -1;
    int pipes_[3] = {-1, -1, -1};
};

// Reads `fd` to its end into `buffer`; false on a read error. `wake`, when
// not -1, is a descriptor whose becoming readable abandons the read (false).
bool readPipeChunks(int fd, std::vector<char> &buffer, int wake = -1);

}  // namespace pa

#endif
