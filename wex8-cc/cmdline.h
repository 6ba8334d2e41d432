// Reading a driver's own command line, and the command files through which
// the drivers hand long argument lists to the next program.
//
// A command file holds one argument per line. The reader splits its text
// into words (white space separates, a quote character opens a quoted
// stretch that runs to the same quote character, a backslash at the end of a
// line joins the next line) and then removes the backslash of every "\ ",
// "\"", "\'" and "\\" pair.
#ifndef WEX8CC_CMDLINE_H
#define WEX8CC_CMDLINE_H

#include <string>

#include "options.h"

typedef void (*cmdline_callback)(const char *arg);

// The arguments after the program path, with every "@file" replaced by the
// words of its file and the escapes removed; "--wexdebug" words are applied
// at once and kept.
argvec cmdline_parse(int argc, char **argv, cmdline_callback callback);
argvec cmdline_args(int argc, char **argv);
const char *cmdline_progname(void);
bool cmdline_debug_seen(void);

// The unescape step of the reader on one word.
std::string cmdline_unescape(const std::string &word);

// One argument as a command-file line (or lines, for an argument that holds a
// line end) that the reader gives back exactly; only the empty argument is
// lost, as the reader drops empty arguments.
std::string cmdfile_quote(const std::string &arg);
// The quoting that the family drivers outside the suite expect.
std::string cmdfile_quote_peer(const std::string &arg);

// Writes args[first..] one per line with the given quoting; false when the
// file cannot be written.
bool cmdfile_write(const std::string &path, const argvec &args, size_t first,
                   std::string (*quote)(const std::string &));

#endif
