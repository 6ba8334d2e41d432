// Paths of named files by kind, relative to the installation or to a
// per-kind override directory.
#include "support/registry.h"

#include <cstdlib>

#include "support/osdep.h"
#include "support/stringcache.h"
#include "support/wexinstdir.h"

// Null means no C library subdirectory. An empty name is stored as null too, so a null test is
// enough.
static const char *c_stdlib;
// Overrides indexed by kind; only 1, 2, 4, 5 and 6 are used.
static const char *overrides[PATH_KIND_SOURCES + 1];

static bool overridable(int kind)
{
    return kind == PATH_KIND_BIN || kind == PATH_KIND_LIB || kind == PATH_KIND_INCLUDE ||
           kind == PATH_KIND_DAT || kind == PATH_KIND_SOURCES;
}

static const char *sub_directory(int kind)
{
    switch (kind) {
    case PATH_KIND_BIN: return "bin";
    case PATH_KIND_LIB: return "lib";
    case PATH_KIND_HELP: return "help";
    case PATH_KIND_INCLUDE: return "include";
    case PATH_KIND_DAT: return "dat";
    case PATH_KIND_SOURCES: return "sources";
    case PATH_KIND_RESOURCES: return "resources";
    case PATH_KIND_DOCS: return "docs";
    case PATH_KIND_C_INCLUDE: return "include";
    default: return nullptr;
    }
}

// The joined path is heap memory and is freed here; callers get the interned string and must not
// free it.
static const char *join_interned(const char *dir, const char *name)
{
    char *j = os_path_join(dir, name);
    const char *r = j ? sc_intern(j) : nullptr;
    std::free(j);
    return r;
}

// Base "/opt/w" with kind 2 and C library name "glibc" gives "/opt/w/lib/glibc"; without a name it
// gives "/opt/w/lib". An empty base or a kind with no subdirectory, such as 9, gives null.
const char *reg_create_path(const char *base, int kind)
{
    if (!base || !*base)
        return nullptr;
    if (kind == PATH_KIND_BASE)
        return sc_intern(base);
    const char *sub = sub_directory(kind);
    if (!sub)
        return nullptr;
    const char *dir = join_interned(base, sub);
    bool with_lib = kind == PATH_KIND_LIB || kind == PATH_KIND_SOURCES || kind == PATH_KIND_C_INCLUDE;
    if (with_lib && c_stdlib)
        dir = join_interned(dir, c_stdlib);
    return dir;
}

const char *reg_instdir(int kind)
{
    if (kind == PATH_KIND_C_INCLUDE && !c_stdlib)
        kind = PATH_KIND_INCLUDE;
    // Kind 10 reads the override slot of kind 4, but the path below is still built with kind 10,
    // so the library name is appended.
    int ovr = kind == PATH_KIND_C_INCLUDE ? PATH_KIND_INCLUDE : kind;
    if (overridable(ovr) && overrides[ovr])
        return reg_create_path(overrides[ovr], kind);
    const char *base = wexinstdir(WEXINSTDIR_ZIM);
    // The version directory is the fallback when the first one is unknown or not on disk. The
    // fallback itself is not tested for existence.
    if (!base || !is_directory(base))
        base = wexinstdir(WEXINSTDIR_VERSION);
    if (!base)
        return nullptr;
    return reg_create_path(base, kind);
}

const char *reg_mkpath(int kind, const char *name)
{
    if (!name)
        return nullptr;
    if (path_is_absolute(name))
        return sc_intern(name);
    const char *dir = reg_instdir(kind);
    return dir ? join_interned(dir, name) : nullptr;
}

int reg_set_path(int kind, const char *dir)
{
    // The kind test must come before the store: kind 10 would index past the seven slots of
    // overrides.
    if (!overridable(kind) || !is_directory(dir))
        return 0;
    overrides[kind] = sc_intern(dir);
    return 1;
}

int reg_clear_path(int kind)
{
    if (!overridable(kind))
        return 0;
    overrides[kind] = nullptr;
    return 1;
}

void reg_set_c_stdlib(const char *name) { c_stdlib = name && *name ? sc_intern(name) : nullptr; }
const char *reg_get_c_stdlib(void) { return c_stdlib; }

void reg_reset(void)
{
    c_stdlib = nullptr;
    for (auto &o : overrides)
        o = nullptr;
}
