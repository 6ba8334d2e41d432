// Installation directories, derived from the running program's own path.
#include "support/wexinstdir.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "support/osdep.h"
#include "support/wexdebug.h"
#include "support/stringcache.h"

// Works out where the suite is installed and hands out its directories as interned strings. The
// two pointers below are shared by all the functions and are filled as a pair, either by a search
// from the running program's own path or by an explicit set. The search runs once at most until a
// reset, so a failed search is remembered too, while a later explicit set still takes effect.
static const char *wexinstall_ver;   // holds "bin" and "zim"
static const char *wexinstall_dir;   // parent of the version directory
static bool lookup_done;

// Indexed by kind, so the order must match the enum: kind 6 gives "zim". The first two are null
// because the root and version kinds are answered before the table is read.
static const char *const kind_names[WEXINSTDIR_LAST] = {
    nullptr, nullptr, "bin", "docs", "include", "etc", "zim", "tuk", "treskx", "zim-as",
};

static bool is_sep(char c) { return c == '/' || c == '\\'; }

// Interns a heap string from the path helpers and frees it.
static const char *intern_free(char *s)
{
    const char *r = s ? sc_intern(s) : nullptr;
    std::free(s);
    return r;
}

// Climbs from the program's path and gives up silently when a step does not fit.
// "/s/1.0/zim/bin/prog" goes through "/s/1.0/zim/bin" and "/s/1.0/zim" to version directory
// "/s/1.0" and root "/s".
static void find_installation(void)
{
    char *prog = os_progname();
    char *dir = prog ? path_dirname(prog) : nullptr;
    std::free(prog);
    if (!dir)
        return;
    std::string d = dir;
    std::free(dir);
    // A directory such as "/s/1.0/bin/." must end in "bin" for the name test; the size check keeps
    // "/" from becoming empty.
    while (d.size() > 1 && (d.back() == '.' || is_sep(d.back())))
        d.pop_back();

    if (strcasecmp(path_basename(d.c_str()), "bin") != 0)
        return;   // not running from a "bin" directory
    char *up = path_dirname(d.c_str());
    if (!up)
        return;
    std::string ver = up;
    std::free(up);
    // A tool directory's own "bin": the version directory is one level up.
    char *stem = path_stem(ver.c_str());
    bool tooldir = stem && (!strcasecmp(stem, "zim") || !strcasecmp(stem, "zim-as"));
    std::free(stem);
    if (tooldir) {
        up = path_dirname(ver.c_str());
        if (!up)
            return;
        ver = up;
        std::free(up);
    }
    char *zim = os_path_join(ver.c_str(), "zim");
    bool has_zim = file_exists(zim);
    std::free(zim);
    if (!has_zim)
        return;   // the installation directory cannot be located
    char *root = path_dirname(ver.c_str());
    // A path that is its own parent has no root above it.
    if (!root || !std::strcmp(root, ver.c_str())) {
        std::free(root);
        return;
    }
    wexinstall_ver = sc_intern(ver.c_str());
    wexinstall_dir = intern_free(root);
}

const char *wexinstdir(int kind)
{
    if (kind < WEXINSTDIR_FIRST || kind >= WEXINSTDIR_LAST) {
        db_assert("(path >= WEXINSTDIR_FIRST) && (path < WEXINSTDIR_LAST)", "support/wexinstdir", __LINE__);
        return nullptr;
    }
    if (!lookup_done && !(wexinstall_ver && wexinstall_dir)) {
        lookup_done = true;
        find_installation();
    }
    if (!wexinstall_ver || !wexinstall_dir)
        return nullptr;
    if (kind == WEXINSTDIR_ROOT)
        return wexinstall_dir;
    if (kind == WEXINSTDIR_VERSION)
        return wexinstall_ver;
    return intern_free(os_path_join(wexinstall_ver, kind_names[kind]));
}

int wexinstdir_set(const char *path)
{
    if (!path || !is_directory(path))
        return 1;
    std::string ver = path;
    while (ver.size() > 1 && is_sep(ver.back()))
        ver.pop_back();
    char *root = path_dirname(ver.c_str());
    if (!root || !is_directory(root)) {
        std::free(root);
        return 1;
    }
    // Assigned only after both directories were checked, so a failed call keeps the earlier pair.
    wexinstall_ver = sc_intern(ver.c_str());
    wexinstall_dir = intern_free(root);
    return 0;
}

void wexinstdir_reset(void)
{
    wexinstall_ver = wexinstall_dir = nullptr;
    lookup_done = false;
}
