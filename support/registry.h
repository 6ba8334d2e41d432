// Paths of named files by kind, below the installation's "zim" directory or
// below a per-kind override directory.
#ifndef WEX_COMMON_REGISTRY_H
#define WEX_COMMON_REGISTRY_H

enum path_kind : int {
    PATH_KIND_BASE = 0,        // the base directory itself
    PATH_KIND_BIN = 1,         // "bin"
    PATH_KIND_LIB = 2,         // "lib" (+ C library name)
    PATH_KIND_HELP = 3,        // "help"
    PATH_KIND_INCLUDE = 4,     // "include"
    PATH_KIND_DAT = 5,         // "dat"
    PATH_KIND_SOURCES = 6,     // "sources" (+ C library name)
    PATH_KIND_RESOURCES = 7,   // "resources"
    PATH_KIND_DOCS = 8,        // "docs"
    PATH_KIND_C_INCLUDE = 10,  // "include" + C library name; without one, kind 4
};

// All results are interned; null when the directory is unknown.
const char *reg_instdir(int kind);
const char *reg_create_path(const char *base, int kind);
// An absolute name unchanged; else the name joined to reg_instdir(kind).
const char *reg_mkpath(int kind, const char *name);
// Overrides of the base directory of kinds 1, 2, 4, 5 and 6 (kind 10 follows
// kind 4's). Set: 1 when dir is an existing directory, else 0; other kinds 0.
int reg_set_path(int kind, const char *dir);
int reg_clear_path(int kind);
void reg_set_c_stdlib(const char *name);   // null clears it
const char *reg_get_c_stdlib(void);
// Forgets the overrides and the C library name (for tests).
void reg_reset(void);

#endif
