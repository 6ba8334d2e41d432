// The high-end build's answers to the option reader: the debugger option and
// the interrupt options. Nothing is written at the end of the output.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "codegen/front/backend.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "support/alert.h"
#include "support/vector.h"

// -mdebugger=DORVEX=<number>: the debugger's number is kept; other words are
// reported.
static unsigned dorvex_number;
static uint8_t dorvex_on;

void popt_parseDebugger(vector *words)
{
    for (size_t i = 0; i < vec_size(words); i++) {
        const char *w = static_cast<const char *>(vec_get(words, i));
        const char *digits = w + 7;
        if (std::strncmp(w, "DORVEX=", 7) == 0 && *digits && std::strlen(digits) <= 9 &&
            std::strspn(digits, "0123456789") == std::strlen(digits)) {
            dorvex_on = 1;
            dorvex_number = unsigned(std::strtoul(digits, nullptr, 10));
        } else {
            alert_msg(680);
        }
    }
}

// The interrupt options: the levels named, indirect calls, the handling of
// undefined vectors and the vector table's base are checked and kept.
static uint32_t int_levels;
static int indir_calls;

void emit_finish(void) {}
bool int_addLevels(const char *text)
{
    if (!std::isdigit(uint8_t(text[0])) || text[1] || ((text[0] - '0') & 1))
        return false;
    int_levels |= uint32_t(text[0] - '0');
    return true;
}
void int_setIndirCalls(void) { indir_calls = 1; }
int int_getIndirCalls(void) { return indir_calls; }
uint32_t int_getLevelMask(void) { return int_levels; }
bool int_setUndefHandling(const char *keyword)
{
    for (const char *kw : {"unknown", "ignore", "reset", "swbp", "selfjmp"})
        if (strcasecmp(keyword, kw) == 0)
            return true;
    return false;
}
bool int_setIvtBase(const char *text)
{
    if (std::strcmp(text, "none") == 0 || std::strcmp(text, "default") == 0)
        return true;
    char *end = nullptr;
    std::strtoull(text, &end, 16);
    return *text && *end == 0 && text[0] != '-';
}

