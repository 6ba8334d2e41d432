// Stand-in for a program outside the suite. Under whatever name it is
// installed it
//   - records its argument vector, and the text of every "@file" argument,
//     in the directory named by WEX_STANDIN_DIR: "<name>.argv" holds the
//     arguments after the program path, each ended by a NUL byte, and
//     "<name>.cmd" the bytes of the last command file it was given;
//     "<name>.runs" gains one line per run;
//   - answers "--chipinforaw" (zimc, zimc18) and "--target-help" (tuk-gcc)
//     with the device lists the drivers parse;
//   - writes "<name>: ran" to standard output;
//   - exits with WEX_STANDIN_STATUS (default 0);
//   - with WEX_STANDIN_SIGNAL_PARENT=N, sends signal N to the program that
//     started it once it has recorded its run (a user interrupting a build).
// WEX_STANDIN_NOISE=1 adds diagnostic lines on standard error to the list
// answers, so tests see that the drivers do not take them for devices.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string base_name(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

std::string slurp(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void record(const std::string &dir, const std::string &name, int argc, char **argv)
{
    std::ofstream args(dir + "/" + name + ".argv", std::ios::binary | std::ios::trunc);
    for (int i = 1; i < argc; i++) {
        args << argv[i];
        args.put('\0');
    }
    for (int i = 1; i < argc; i++) {
        if (argv[i][0] == '@' && argv[i][1]) {
            std::ofstream cmd(dir + "/" + name + ".cmd", std::ios::binary | std::ios::trunc);
            cmd << slurp(argv[i] + 1);
        }
    }
    std::ofstream runs(dir + "/" + name + ".runs", std::ios::app);
    runs << name << "\n";
}

bool noisy()
{
    const char *n = std::getenv("WEX_STANDIN_NOISE");
    return n && std::strcmp(n, "1") == 0;
}

// Chip lines as a family driver reports them: the name follows the last ":".
void chipinforaw(const std::string &name)
{
    static const std::vector<const char *> mid = {"10X20", "12X50", "12X60", "16X100", "16X200", "16X300"};
    static const std::vector<const char *> high = {"18X400", "18X500", "18X800", "18X900"};
    if (noisy())
        std::fprintf(stderr, "%s: warning: chip data is old\n", name.c_str());
    for (const char *chip : name.rfind("zimc18", 0) == 0 ? high : mid)
        std::printf("CHIP: %s\n", chip);
}

void target_help()
{
    if (noisy())
        std::fprintf(stderr, "tuk-gcc: note: reading specs\n");
    std::printf("The following options are target specific:\n"
                "  -mmcu=MCU                   Select the target MCU.\n"
                "  -mrelax                     Relax branches.\n"
                "\n"
                "Assembler options\n"
                "=================\n"
                "  -mall-opcodes               Accept all opcodes.\n"
                "\n"
                "The following options are specific to the linker:\n"
                "  --pmem-wrap-around=SIZE     Wrap program memory.\n"
                "\n"
                "Known MCU names:\n"
                "  tuk1 tukqx8 tukqx16\n"
                "\ttukqx300 TUKZ2\n"
                "\n"
                "Linker options\n"
                "==============\n"
                "  -z defs                     Report unresolved symbols.\n");
}

}  // namespace

int main(int argc, char **argv)
{
    std::string name = argc > 0 ? base_name(argv[0]) : "standin";
    const char *dir = std::getenv("WEX_STANDIN_DIR");
    if (dir && *dir)
        record(dir, name, argc, argv);
    if (const char *sig = std::getenv("WEX_STANDIN_SIGNAL_PARENT"))
        kill(getppid(), std::atoi(sig));
    if (argc == 2 && std::strcmp(argv[1], "--chipinforaw") == 0) {
        chipinforaw(name);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--target-help") == 0) {
        target_help();
        return 0;
    }
    std::printf("%s: ran\n", name.c_str());
    std::fflush(stdout);
    const char *status = std::getenv("WEX_STANDIN_STATUS");
    return status ? std::atoi(status) : 0;
}
