// Program start-up services: the argument reader, the language table and the
// version banner.
#ifndef WEX_COMMON_ARGS_H
#define WEX_COMMON_ARGS_H

#include "alert.h"

// Longest argument make_argv keeps; each further character is error 917.
#define ARGS_MAX_ARG 2048

// Builds a null-terminated argument vector from a text, or from standard input
// when text is null (prompting "<progname>> " on a terminal). Entry 0 is an
// empty string; *argc_out (when not null) receives the count including entry 0.
// Every entry and the vector are heap copies the caller may keep.
char **make_argv(const char *text, const char *progname, int *argc_out);
// The next character of the argument text; 0 at the end.
int args_getc(void);

// Language table.
int lang_from_name(const char *name);   // 255 when unknown
const char *lang_code(int lang);        // "de", "fr", else "en"
int lang_current(void);                 // always 9 (English)

// Version data and banner.
const char *version_string(void);       // "2.29", interned
void version_banner(void);
int version_printf(const char *fmt, ...) ALERT_PRINTF(1, 2);

#endif
