// The least of the reader, symbol, back-end and whole-program modules that
// lets the pass run its phases. Each function moves to its own module when
// that module is built.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "support/alert.h"
#include "codegen/front/backend.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "support/stringcache.h"
#include "support/vector.h"
#include "codegen/front/wholeprog.h"

// ---- back end -------------------------------------------------------------------
static unsigned dorvex_number;
static uint8_t dorvex_on;
static uint32_t int_levels;
static int indir_calls;
static const char *undef_handling;
static int64_t ivt_base = -1;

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

#ifdef CG_ZIM18
// The high-end build has no flag registry yet.
__attribute__((weak)) void ptrflags_init(void) {}
#endif
bool dorvex_get(unsigned *number)
{
    *number = dorvex_number;
    return dorvex_on != 0;
}

#ifdef CG_ZIM18
void emit_finish(void) {}
#else
void emit_final(void);
// The interrupt vectors come first once the interrupt module stands.
void emit_finish(void) { emit_final(); }
#endif

void int_addLevels(unsigned digit) { int_levels |= ((1u << digit) - 1) << 1; }
void int_setIndirCalls(void) { indir_calls = 1; }
int int_getIndirCalls(void) { return indir_calls; }
uint32_t int_getLevelMask(void) { return int_levels; }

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

// ---- whole-program stage --------------------------------------------------------
static FILE *sdb_file;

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
        va_copy(copy, ap);
        std::vfprintf(funcdat_file, fmt, copy);
        va_end(copy);
    }
    std::vprintf(fmt, ap);
    va_end(ap);
}
