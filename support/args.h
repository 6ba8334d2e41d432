// Program start-up services: the argument reader, the language table and the
// version banner.
#ifndef WEX_COMMON_ARGS_H
#define WEX_COMMON_ARGS_H

#include "support/alert.h"

// Longest argument make_argv keeps; each further character is error 917.
#define ARGS_MAX_ARG 2048

// Builds a null-terminated argument vector from a text, or from standard input
// when text is null (prompting "<progname>> " on a terminal). Entry 0 is an
// empty string; *argc_out (when not null) receives the count including entry 0.
// Every entry and the vector are heap copies the caller may keep.
char **make_argv(const char *text, const char *progname, int *argc_out);
// The next character of the argument text; 0 at the end.
int args_getc(void);

// Start-up of a program that takes its arguments from a file or a prompt:
// with exactly one argument "@FILE", standard input is reopened on FILE
// (fatal 141 when it cannot be) and the arguments are read from it; with no
// arguments they are read from standard input after the prompt; otherwise
// the vector is left alone. Entry 0 keeps the program's own argv[0].
void args_startup(int *argc, char ***argv, const char *progname);

// Language table.
int lang_from_name(const char *name);   // 255 when unknown
const char *lang_code(int lang);        // "de", "fr", else "en"
int lang_current(void);                 // always 9 (English)

// Version data and banner.
const char *version_string(void);       // "2.29", interned
// One build number and date for every program of a build: the build number
// is fourteen digits, year first; the date is "Mmm dd yyyy".
const char *version_build_number(void);
const char *version_build_date(void);
void version_banner(void);
int version_printf(const char *fmt, ...) ALERT_PRINTF(1, 2);

#endif
