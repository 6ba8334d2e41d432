// The string cache: one process-wide table of interned strings. Equal strings
// obtained through it are the same object; nothing interned is ever freed.
// Results belong to the cache: never free or change them.
#ifndef WEX_COMMON_STRINGCACHE_H
#define WEX_COMMON_STRINGCACHE_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "support/vector.h"

const char *sc_intern(const char *text);
const char *sc_internOwned(char *text);      // takes over a heap text when it enters it
const char *sc_internN(const char *text, uint32_t n);
const char *sc_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
const char *sc_vprintf(const char *fmt, va_list ap) __attribute__((format(printf, 1, 0)));
const char *sc_concat(const char *a, const char *b);
const char *sc_concatRaw(const char *a, const char *b);
const char *sc_fromChars(const vector *chars);
const char *sc_pathJoin(const char *dir, const char *name);
const char *sc_pathJoinNative(const char *dir, const char *name);
const char *sc_toLower(const char *text);
const char *sc_toUpper(const char *text);
const char *sc_setExt(const char *path, const char *ext);
const char *sc_stripExt(const char *path);
const char *sc_addExt(const char *path, const char *ext);
const char *sc_translate(const char *text, const char *from, const char *to);
const char *sc_fixSeparators(const char *path);
const char *sc_trimChars(const char *text, const char *chars);
const char *sc_trim(const char *text);
const char *sc_chomp(const char *text);
const char *sc_firstLine(const char *text);
const char *sc_baseName(const char *path);
const char *sc_dirName(const char *path);
const char *sc_absPath(const char *path);
const char *sc_between(const char *text, char open, char close, const char **open_pos, const char **close_pos);
const char *sc_escapeChars(const char *text, const char *chars, char escape);
const char *sc_quote(const char *text, char quote);
const char *sc_endsWith(const char *text, const char *suffix);
const char *sc_endsWithNoCase(const char *text, const char *suffix);
int sc_hasSuffix(const char *text, const char *suffix);
int sc_hasSuffixNoCase(const char *text, const char *suffix);
const char *sc_afterPrefix(const char *text, const char *prefix);
const char *sc_afterPrefixNoCase(const char *text, const char *prefix);
int sc_hasPrefix(const char *text, const char *prefix);
int sc_hasPrefixNoCase(const char *text, const char *prefix);
vector *sc_split(const char *text, const char *delims);    // of const char *
const char *sc_readLine(FILE *in);
void sc_setBuckets(uint32_t buckets);
void sc_setLimit(uint32_t limit);
uint32_t sc_entryCount(void);                              // strings entered so far

#endif
