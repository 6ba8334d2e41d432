// The drivers' option table: one row per option word, indexed for one tool at
// a time, and the loop that translates a command line row by row.
#ifndef WEX8CC_OPTIONS_H
#define WEX8CC_OPTIONS_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

typedef std::vector<std::string> argvec;

// Translates one word (or one piece of a group word) into out; returns how
// many following elements of args it consumed.
typedef uint32_t (*option_handler_fn)(uint32_t type, const char *word, argvec &out,
                                      const argvec &args, uint32_t index);

// Row flags.
enum : uint32_t {
    OPT_HELP_COMMON = 0x1,
    OPT_HELP_OPTIMIZERS = 0x2,
    OPT_HELP_PARAMS = 0x4,
    OPT_HELP_TARGET = 0x8,
    OPT_HELP_WARNINGS = 0x10,
    OPT_HELP_UNDOCUMENTED = 0x20,
    OPT_HIDDEN = 0x40,
    OPT_PATHLIKE = 0x80,          // informative only
    OPT_HELP_JOINED = 0x100,
    OPT_HELP_SEPARATE = 0x200,
    OPT_TOOL_CC = 0x400,          // compiler driver (and librarian driver)
    OPT_BOTH_CASES = 0x1000,
    OPT_GROUP_LEADER = 0x2000,
    OPT_GROUP_MEMBER = 0x4000,
    OPT_TOOL_AS = 0x8000,         // assembler driver
    OPT_KEEP_HANDLER = 0x10000,
};

// Help mask of plain "--help": common, optimizers, params, target, warnings.
#define OPT_HELP_DEFAULT_MASK 31u

struct option_row {
    uint32_t flags;
    const char *name;
    const char *group;            // "NAME:DELIMS" for a leader, "NAME" for a member
    const char *help;
    option_handler_fn handler;    // null: not available in this tool
};

// The compiler and assembler drivers' table, ended by a row with a null name.
extern option_row wex8cc_option_table[];

void options_initialize(uint32_t toolMask, bool keepHandlers,
                        const std::unordered_map<std::string, option_row> *overrides);
// Uses the given table instead of the compiler driver's (librarian driver);
// must be called before options_initialize.
void options_use_table(option_row *table);

const option_row *option_lookup(const char *word, const char *groupName);

// The callback for words without a row (input files).
typedef option_handler_fn option_file_callback;

argvec options_handler(const argvec &args, uint32_t type, const option_row *groupRow,
                       bool addDefaults, option_file_callback fileCallback);

// The defaults appended after the last top-level argument (set by the
// translation of the program that owns the table).
typedef void (*option_defaults_fn)(uint32_t type, argvec &out);
void options_set_defaults(option_defaults_fn fn);

// Points at the first ch of word that has a character after it; otherwise
// message 1195 and the run ends with status 1.
const char *skipTo(const char *word, char ch);
// Message 1195 for the word, then the run ends with status 1.
[[noreturn]] void option_SyntaxError(const char *word);

uint32_t noTranslation(uint32_t type, const char *word, argvec &out, const argvec &args, uint32_t index);

// Ends the run: trace end, then exit with status.
[[noreturn]] void cleanup(int status);

uint32_t option_Help(uint32_t type, const char *word, argvec &out, const argvec &args, uint32_t index);
uint32_t option_HelpCategories(const char *list);
void option_HelpRows(uint32_t mask);

#endif
