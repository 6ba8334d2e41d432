/*
 * Gives fixed start-up answers: an argument vector holding just an empty entry 0, English as the
 * language, and a banner that prints nothing.
 */
#include "args.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

char **make_argv(const char *, const char *, int *argc_out)
{
    // calloc leaves the second slot null, as the terminator.
    char **v = static_cast<char **>(std::calloc(2, sizeof(char *)));
    v[0] = strdup("");
    if (argc_out)
        *argc_out = 1;
    return v;
}
int args_getc(void) { return 0; }
int lang_from_name(const char *) { return 255; }
const char *lang_code(int) { return "en"; }
int lang_current(void) { return 9; }
const char *version_string(void) { return WEX_VERSION_TEXT; }
void version_banner(void) {}
int version_printf(const char *, ...) { return 0; }
