// The least of the reader, symbol, back-end and whole-program modules that
// lets the pass run its phases. Each function moves to its own module when
// that module is built.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "alert.h"
#include "backend.h"
#include "main.h"
#include "passes.h"
#include "stringcache.h"
#include "vector.h"
#include "wholeprog.h"

// ---- reader ---------------------------------------------------------------------
const char *cur_file;
// read_stream passes its address to alert_set_position, so reported positions follow the counter
// as it advances.
unsigned cur_line;
static vector *ext_refs;

// The list is created by the first name. Duplicates are not filtered: a name given twice is
// entered twice.
void extRefAdd(const char *name)
{
    if (!ext_refs)
        ext_refs = VEC_CREATE();
    vec_append(ext_refs, const_cast<char *>(sc_intern(name)));
}

// Checks the version line and accepts only inputs that hold nothing else:
// the records themselves are not read yet, and are reported rather than
// dropped in silence.
static void read_stream(FILE *in, const char *name)
{
    cur_file = sc_intern(name);
    cur_line = 1;
    alert_set_position(cur_file, &cur_line, nullptr, nullptr);
    char line[80];
    unsigned major = 0, minor = 0;
    char tail = 0;
    // An entirely empty input is accepted without a message.
    if (!std::fgets(line, sizeof line, in))
        return;
    // Both numbers must be read and form a known pair: "Version 3.2" and "Version 4.0" pass, while
    // "Version 3.20" gives minor 20 and is reported.
    if (std::sscanf(line, "Version %u.%u%c", &major, &minor, &tail) < 2 ||
        !((major == 3 && minor == 2) || (major == 4 && minor == 0)))
        alert_msg(718, 4, 0);
    // The buffer holds 79 characters. The remainder of a longer first line is discarded here, or
    // the loop below would take it for a record.
    if (!std::strchr(line, '\n')) {
        int c;
        while ((c = std::fgetc(in)) != EOF && c != '\n') {
        }
    }
    int c;
    while ((c = std::fgetc(in)) != EOF) {
        if (c == '\n') {
            cur_line++;
        } else if (c != ' ' && c != '\t' && c != '\r' && c != '\v' && c != '\f') {
            // One message per input is enough, so reading stops at the first character that is not
            // white space.
            alert_msg(714);
            return;
        }
    }
}

// A file that cannot be opened is reported and skipped, and the remaining names are still tried.
// Standard input is read under an empty name and is not closed.
void lexReadInputs(int count, char **names)
{
    if (count == 0) {
        read_stream(stdin, "");
        return;
    }
    for (int i = 0; i < count; i++) {
        FILE *in = std::fopen(names[i], "r");
        if (!in) {
            alert_msg(140, "intermediate", names[i]);
            continue;
        }
        read_stream(in, names[i]);
        std::fclose(in);
    }
}

void pfDump(void) {}

// ---- back end -------------------------------------------------------------------
uint8_t suppress_output;
static unsigned dorvex_number;
static uint8_t dorvex_on;
static uint32_t int_levels;
static int indir_calls;
static const char *undef_handling;
// Holds -1 for the default, -2 for "none", and otherwise the address given to int_setIvtBase.
static int64_t ivt_base = -1;

void bsr_bitsInit(void) {}

// Seven is the length of "DORVEX=", so "DORVEX=3" stores 3; text that is not a number stores 0.
// Each other word is reported.
void popt_parseDebugger(vector *words)
{
    for (size_t i = 0; i < vec_size(words); i++) {
        const char *w = static_cast<const char *>(vec_get(words, i));
        if (std::strncmp(w, "DORVEX=", 7) == 0) {
            dorvex_on = 1;
            dorvex_number = unsigned(std::atoi(w + 7));
        } else {
            alert_msg(680);
        }
    }
}

void ptrflags_init(void) {}
void emit_finish(void) {}

// Sets bits 1 to digit and keeps those already set: digit 2 gives (4 - 1) << 1 = 6, bits 1 and 2.
// Zero adds nothing, and digit must stay below 32 for the shift to be defined.
void int_addLevels(unsigned digit) { int_levels |= ((1u << digit) - 1) << 1; }
void int_setIndirCalls(void) { indir_calls = 1; }
int int_getIndirCalls(void) { return indir_calls; }
uint32_t int_getLevelMask(void) { return int_levels; }

// Case is ignored, and the table's own spelling is stored instead of the caller's pointer. An
// unknown keyword leaves the earlier setting.
void int_setUndefHandling(const char *keyword)
{
    static const char *const kws[] = {"unknown", "ignore", "reset", "swbp", "selfjmp"};
    for (const char *kw : kws)
        if (strcasecmp(keyword, kw) == 0)
            undef_handling = kw;
}

void int_setIvtBase(const char *text)
{
    if (std::strcmp(text, "none") == 0)
        ivt_base = -2;
    else if (std::strcmp(text, "default") == 0)
        ivt_base = -1;
    else
        ivt_base = int64_t(std::strtoull(text, nullptr, 16));
}

void out_printf(const char *fmt, ...)
{
    if (suppress_output)
        return;
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
}

// ---- whole-program stage --------------------------------------------------------
uint8_t pointGraphCompleted;
static FILE *sdb_file;

void wholeProgram(void) {}

// Opening for writing empties an existing file.
void sdbOpen(const char *path)
{
    sdb_file = std::fopen(path, "w");
    if (!sdb_file)
        alert_msg(461, "symbol (SDB)", path);
}

void sdbHeader(void) {}

void infoPrintf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    if (funcdat_file) {
        va_list copy;
        // The first print uses up its argument list, so the file gets a copy and the original
        // stays valid for standard output. Unlike out_printf, this ignores suppress_output.
        va_copy(copy, ap);
        std::vfprintf(funcdat_file, fmt, copy);
        va_end(copy);
    }
    std::vprintf(fmt, ap);
    va_end(ap);
}
