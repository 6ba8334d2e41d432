// Probe commands of the operating-system layer and the installation lookup.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/alert.h"
#include "support/osdep.h"
#include "tests/tools/probe/probe.h"
#include "support/registry.h"
#include "support/wexinstdir.h"

static const char *or_null(const char *s) { return s ? s : "(null)"; }

// spawn PROG ARGS...: runs PROG with argv {PROG, ARGS...}; prints the status.
static int cmd_spawn(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    std::vector<const char *> args(argv + 1, argv + argc);
    args.push_back(nullptr);
    int st = os_spawn(argv[1], args.data());
    std::printf("status=%d\n", st);
    return 0;
}
PROBE_COMMAND("spawn", cmd_spawn);

// tmp [keep] [fatal] [link=DIR] [cd=DIR]: makes a temporary file, a command
// file and a directory holding a file, a sub-directory and (with link=) a
// symbolic link to DIR; prints their paths, changes to directory cd= when
// given, then ends normally or by a fatal message.
static int cmd_tmp(int argc, char **argv)
{
    bool keep = false, fatal = false;
    const char *link = nullptr, *cd = nullptr;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "keep"))
            keep = true;
        else if (!std::strcmp(argv[i], "fatal"))
            fatal = true;
        else if (!std::strncmp(argv[i], "link=", 5))
            link = argv[i] + 5;
        else if (!std::strncmp(argv[i], "cd=", 3))
            cd = argv[i] + 3;
    }
    char *file = tmp_unique();
    char *cmd = tmp_unique_name(".cmd");
    char *dir = tmp_make_dir();
    if (!file || !cmd || !dir) {
        std::printf("failed\n");
        return 1;
    }
    if (FILE *f = std::fopen(file, "w")) {
        std::fputs("data\n", f);
        std::fclose(f);
    }
    std::string sub = std::string(dir) + "/sub";
    os_mkdir_parents((sub + "/deeper").c_str());
    if (FILE *f = std::fopen((sub + "/inner.txt").c_str(), "w"))
        std::fclose(f);
    if (link && symlink(link, (sub + "/outside").c_str()) != 0)
        return 1;
    std::printf("%s\n%s\n%s\n", file, cmd, dir);
    std::fflush(stdout);
    if (cd && chdir(cd) != 0)
        return 1;
    if (keep)
        tmp_keep(1);
    if (fatal) {
        alert_msg(296);   // fatal: does not return
        std::fprintf(stderr, "fatal message returned\n");
        return 3;
    }
    return 0;
}
PROBE_COMMAND("tmp", cmd_tmp);

// instdir: the installation directories as the running program finds them.
static int cmd_instdir(int, char **)
{
    for (int k = WEXINSTDIR_FIRST; k < WEXINSTDIR_LAST; k++)
        std::printf("wexinstdir %d=%s\n", k, or_null(wexinstdir(k)));
    std::printf("reg_instdir 0=%s\n", or_null(reg_instdir(PATH_KIND_BASE)));
    std::printf("reg_instdir 5=%s\n", or_null(reg_instdir(PATH_KIND_DAT)));
    std::printf("reg_mkpath rel=%s\n", or_null(reg_mkpath(PATH_KIND_DAT, "zimc.ini")));
    std::printf("reg_mkpath abs=%s\n", or_null(reg_mkpath(PATH_KIND_DAT, "/elsewhere/zimc.ini")));
    return 0;
}
PROBE_COMMAND("instdir", cmd_instdir);
