// Host-dependent services of the drivers.
#include "drivers/machdep.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/fileutils.h"
#include "support/osdep.h"
#include "support/registry.h"
#include "support/wexdebug.h"
#include "support/wexinstdir.h"

// Gives the drivers host services as std::string and plain integer functions on top of the support
// library and POSIX calls. Lookups report failure as an empty string, and drv_find_program builds
// on that by skipping directories that drv_dir_path cannot supply. Calls that hand over heap text
// go through take, so callers have nothing to free. Standard error is state of the whole process:
// drv_stderr_divert changes it, and the handle it returns has to go back to drv_stderr_restore.
extern char **environ;

namespace {

// Takes over a heap string of the support library.
std::string take(char *text)
{
    std::string s = text ? text : "";
    std::free(text);
    return s;
}

}  // namespace

bool drv_host_is_windows(void)
{
    return (os_flags() & OS_FLAG_WINDOWS) != 0;
}

std::string drv_program_name(const char *name)
{
    return drv_host_is_windows() ? std::string(name) + ".exe" : std::string(name);
}

std::string drv_dir_path(drv_dir dir)
{
    const char *base = nullptr;
    const char *sub = nullptr;
    switch (dir) {
    case DRV_DIR_BIN:
        base = wexinstdir(WEXINSTDIR_BIN);
        break;
    case DRV_DIR_ZIM_BIN:
        base = reg_instdir(PATH_KIND_BIN);
        break;
    case DRV_DIR_TUK_BIN:
        base = wexinstdir(WEXINSTDIR_TUK);
        sub = "bin";
        break;
    case DRV_DIR_ZIMAS_BIN:
        base = wexinstdir(WEXINSTDIR_ZIMAS);
        sub = "bin";
        break;
    case DRV_DIR_TRESKX:
        base = wexinstdir(WEXINSTDIR_TRESKX);
        break;
    case DRV_DIR_NONE:
        break;
    }
    if (!base)
        return "";
    return sub ? drv_path_join(base, sub) : std::string(base);
}

std::string drv_find_program(const std::string &name, drv_dir dir1, drv_dir dir2)
{
    for (drv_dir dir : {dir1, dir2}) {
        std::string d = drv_dir_path(dir);
        // An empty directory must be skipped: drv_path_join would return the bare name, and the
        // test would then look in the current directory.
        if (d.empty())
            continue;
        std::string path = drv_path_join(d, name);
        if (drv_file_exists(path.c_str()))
            return path;
    }
    return "";
}

std::string drv_dfp_directory(void)
{
    const char *version = wexinstdir(WEXINSTDIR_VERSION);
    if (!version)
        return "";
    std::string dfp = drv_path_join(drv_path_join(version, "dfp"), "wex8");
    return is_directory(dfp.c_str()) ? dfp : "";
}

bool drv_file_exists(const char *path)
{
    return file_exists(path);
}

bool drv_path_is_absolute(const char *path)
{
    return path_is_absolute(path);
}

std::string drv_base_name(const std::string &path)
{
    return path_basename(path.c_str());
}

std::string drv_path_join(const std::string &dir, const std::string &name)
{
    if (dir.empty())
        return name;
    return take(os_path_join(dir.c_str(), name.c_str()));
}

std::string drv_path_absolute(const std::string &path)
{
    return take(path_absolute(path.c_str()));
}

void drv_setenv(const char *name, const char *value)
{
    os_setenv(name, value);
}

uint32_t drv_file_kind(const char *path)
{
    // Preprocessed assembly: source, preprocessed, assembly, text and the
    // ".S"/".sx" kind together.
    const fileid_kind preprocessed_asm = FID_SOURCE | FID_PREPROCESS | FID_ASM | FID_TEXT | FID_K_SX;
    fileid_kind k = fileid(path);
    uint32_t kind = 0;
    // C is tested before assembly, and the path-based IR1 test runs last. Preprocessed assembly
    // carries both bits, 0x2 | 0x4 = 0x6, so a test for DRV_FILE_ASM alone also matches it.
    if (fileid_is_c_fid(k)) {
        kind = DRV_FILE_C;
    } else if (fileid_is_asm_fid(k)) {
        kind = DRV_FILE_ASM;
        if (fileid_is_kind(k, preprocessed_asm))
            kind |= DRV_FILE_ASM_PRE;
    } else if (fileid_is_ir1(path)) {
        kind = DRV_FILE_IR1;
    }
    return kind;
}

std::string drv_tmp_name(const char *suffix)
{
    return take(tmp_unique_name(suffix));
}

int drv_spawn(const std::vector<std::string> &args)
{
    if (args.empty())
        return -1;
    // argv borrows the characters of args, so args must stay unchanged until os_spawn returns; the
    // final null marks the end of the list.
    std::vector<const char *> argv;
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return os_spawn(argv[0], argv.data());
}

bool drv_capture_stdout(const std::string &program, const char *arg, std::string &output)
{
    output.clear();
    if (!drv_file_exists(program.c_str()))
        return false;
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child runs these actions in order, so the pipe has to become its standard output before
    // the original descriptors are closed.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    const char *argv[] = {program.c_str(), arg, nullptr};
    pid_t pid;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to be closed before reading, or read would never report end of
    // file and the loop below would hang.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    char buf[4096];
    // Reads until end of file and retries when a signal interrupts. The pipe is drained before
    // waitpid because a child blocked on a full pipe would never exit.
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0)
            output.append(buf, size_t(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(fds[0]);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // True means that the child was started; its exit status is not looked at.
    return true;
}

int drv_stderr_divert(void)
{
    // Flushing first sends text that is already buffered to the old destination.
    std::fflush(stderr);
    int saved = dup(STDERR_FILENO);
    std::string name = drv_tmp_name(".err");
    // Opened without O_CREAT, so this relies on drv_tmp_name having created the file. If there is
    // no name or the open fails, standard error joins standard output.
    int fd = name.empty() ? -1 : open(name.c_str(), O_WRONLY | O_TRUNC);
    if (fd >= 0) {
        dup2(fd, STDERR_FILENO);
        close(fd);
    } else {
        dup2(STDOUT_FILENO, STDERR_FILENO);
    }
    return saved;
}

void drv_stderr_restore(int saved)
{
    // A negative handle means that dup failed in drv_stderr_divert, so there is nothing to go back
    // to.
    if (saved < 0)
        return;
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
}

void drv_trace(const char *fmt, ...)
{
    char text[4096];
    va_list ap;
    va_start(ap, fmt);
    // Text beyond 4095 characters is cut off; vsnprintf still terminates it.
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    trace(__FILE__, __LINE__, text);
}

void drv_trace_parse(const char *option)
{
    db_parse(option);
}

void drv_trace_argv(int argc, char **argv)
{
    db_trace_argv(argc, argv);
}

void drv_trace_set_app(const char *name)
{
    db_set_app(name);
}

std::string drv_trace_forward(void)
{
    const char *option = db_forward(DBC_WEX8, "driver");
    return option ? option : "";
}

void drv_trace_at_exit(void)
{
    db_at_exit();
}
