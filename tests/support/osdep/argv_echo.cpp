// Child program for the spawn tests: writes every argument it received as
// "<index>:<length>:<bytes>\n", then ends as $ARGV_ECHO_STATUS says, or
// dies from signal $ARGV_ECHO_SIGNAL.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    for (int i = 0; i < argc; i++)
        std::printf("%d:%zu:%s\n", i, std::strlen(argv[i]), argv[i]);
    std::fflush(stdout);
    if (const char *sig = std::getenv("ARGV_ECHO_SIGNAL")) {
        std::signal(std::atoi(sig), SIG_DFL);
        std::raise(std::atoi(sig));
    }
    const char *st = std::getenv("ARGV_ECHO_STATUS");
    return st ? std::atoi(st) : 0;
}
