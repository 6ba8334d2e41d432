// Installation directories: the suite finds its data relative to where the
// running program sits (<root>/<version>/bin, or the "bin" of the version
// directory's "zim" or "zim-as"); the version directory always holds "zim".
#ifndef WEX_COMMON_WEXINSTDIR_H
#define WEX_COMMON_WEXINSTDIR_H

enum wexinstdir_kind : int {
    WEXINSTDIR_FIRST = 0,
    WEXINSTDIR_ROOT = 0,      // the parent of the version directory
    WEXINSTDIR_VERSION = 1,   // holds "bin" and "zim"
    WEXINSTDIR_BIN = 2,
    WEXINSTDIR_DOCS = 3,
    WEXINSTDIR_INCLUDE = 4,
    WEXINSTDIR_ETC = 5,
    WEXINSTDIR_ZIM = 6,
    WEXINSTDIR_TUK = 7,
    WEXINSTDIR_TRESKX = 8,
    WEXINSTDIR_ZIMAS = 9,
    WEXINSTDIR_LAST = 10,
};

// The directory of a kind (interned), or null when the installation cannot be
// found or the kind is out of range. Found on first use and remembered.
const char *wexinstdir(int kind);
// Takes path as the version directory and its parent as the root: 0 when
// both exist, else 1 (nothing changes).
int wexinstdir_set(const char *path);
// Forgets what was found or set (for tests).
void wexinstdir_reset(void);

#endif
