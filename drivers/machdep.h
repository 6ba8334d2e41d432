// Host-dependent services of the drivers: program names and lookup in the
// installation, files, child runs and output capture, standard-error
// redirection, and the seam to the trace facility.
#ifndef WEX8CC_MACHDEP_H
#define WEX8CC_MACHDEP_H

#include <cstdint>
#include <string>
#include <vector>

// Installation directories the drivers look in.
enum drv_dir : int {
    DRV_DIR_NONE = 0,
    DRV_DIR_BIN,          // the version directory's "bin"
    DRV_DIR_ZIM_BIN,      // the bin directory of the ZIM tool chain
    DRV_DIR_TUK_BIN,      // the TUK tool directory's "bin"
    DRV_DIR_ZIMAS_BIN,    // the zim-as tool directory's "bin"
    DRV_DIR_TRESKX,       // the treskx tool directory
};

bool drv_host_is_windows(void);
// The program's file name on this host ("name.exe" on Windows).
std::string drv_program_name(const char *name);
std::string drv_dir_path(drv_dir dir);   // "" when the installation is unknown
// The first of dir1/name, dir2/name that exists, or "".
std::string drv_find_program(const std::string &name, drv_dir dir1, drv_dir dir2);
// The version directory's "dfp/wex8" when it exists, else "".
std::string drv_dfp_directory(void);

bool drv_file_exists(const char *path);
bool drv_path_is_absolute(const char *path);
std::string drv_base_name(const std::string &path);
std::string drv_path_join(const std::string &dir, const std::string &name);
std::string drv_path_absolute(const std::string &path);
void drv_setenv(const char *name, const char *value);

// Input-file kinds the translation cares about.
enum : uint32_t {
    DRV_FILE_C = 0x1,
    DRV_FILE_ASM = 0x2,
    DRV_FILE_ASM_PRE = 0x4,   // preprocessed assembly (".S", ".sx")
    DRV_FILE_IR1 = 0x8,       // intermediate code (".ir1", ".o" that holds it)
};
uint32_t drv_file_kind(const char *path);

// A fresh registered temporary file with the suffix (removed at exit), or "".
std::string drv_tmp_name(const char *suffix);

// Runs the program with args (element 0 is the program path) and waits:
// the exit status, 128 + signal when killed, -1 when it cannot be started.
int drv_spawn(const std::vector<std::string> &args);

// Runs the program with one argument and returns its standard output; false
// when it cannot be run. Standard error is left to the caller's setting.
bool drv_capture_stdout(const std::string &program, const char *arg, std::string &output);

// Points standard error at a fresh temporary file (or at standard output
// when none can be made); the returned handle restores it.
int drv_stderr_divert(void);
void drv_stderr_restore(int saved);

// Trace facility seam: the facility writes nothing until a "--wexdebug"
// option has switched it on.
void drv_trace(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void drv_trace_parse(const char *option);                 // a "--wexdebug..." word
void drv_trace_argv(int argc, char **argv);
void drv_trace_set_app(const char *name);
std::string drv_trace_forward(void);                      // option for a child, or ""
void drv_trace_at_exit(void);

#endif
