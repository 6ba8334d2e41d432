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

#include "drivers/options.h"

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

// Runs args[0] with args[1..] and waits: directly when forced is false and the
// line fits the host's limit, otherwise with one "@file" argument whose file
// holds the arguments in the given quoting. echo writes the command line to
// standard output first. Returns the child's exit status, -1 when it cannot
// be started; a command file that cannot be written is fatal.
int cmdfile_spawn(const argvec &args, bool forced, std::string (*quote)(const std::string &), bool echo);

// The main flow the compiler and assembler drivers share: read the
// arguments, translate them into the child's argument vector, run the child
// and return its status (1 with the "no input files" lines when there is no
// child).
struct driver_flow {
    const char *app;                                  // application name
    argvec (*process)(const argvec &args);            // the child's argument vector
    int (*spawn)(const argvec &args, bool forced);
    bool forced;                                      // always through a command file
    const char *ended;                                // second "no input files" line
};
int driver_main(int argc, char **argv, const driver_flow &flow);

#endif
