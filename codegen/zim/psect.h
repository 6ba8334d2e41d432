// Psects of the baseline and mid-range target: the constant descriptor table,
// the choice of a descriptor for what is written next (the pending psect),
// the psect directives with their flags and "__p" labels, and the
// string-table header written with the first string psect.
//
// psect_select (the twin of psect_choose) and psect_flushPending are declared
// in codegen/front/backend.h; psect_setAbsConst/psect_setSecConst in
// codegen/zim/targetstate.h.
#ifndef WEX_CODEGEN_ZIM_PSECT_H
#define WEX_CODEGEN_ZIM_PSECT_H

#include <cstdint>

struct psect_kind;
struct symbol;
struct tnode;
struct lex_section;
struct varspace;

// Kind numbers of the constant table (the low 12 bits of a descriptor's id).
enum : uint32_t {
    PK_TEXT = 1,              // text%u
    PK_TEXT_INLINE = 2,       // text%u of an in-line function
    PK_TEXT_INLINEKEEP = 3,   // ... whose address is used as well
    PK_MAINTEXT = 4,
    PK_MAINTEXT_E = 5,        // maintext on the enhanced mid-range
    PK_ABSTEXT = 6,           // <absolute name>_text of an absolute function
    PK_STRINGS = 7,
    PK_INTENTRY = 8,          // class CODE
    PK_INTENTRY_E = 9,        // class ENTRY
    PK_SWTEXT = 10,           // swtext%u, one per switch table
    PK_JMPTAB = 11,
    PK_JMPTAB2 = 12,
    PK_STRINGS_B = 13,        // strings on the baseline
    PK_ABSCONST = 14,
    PK_SECCONST = 15,
    PK_FUNCTAB = 16,
    PK_STRTEXT = 17,          // the string-table kinds: mid-range,
    PK_STRTEXT_B = 18,        // baseline,
    PK_STRTEXT_E = 19,        // enhanced mid-range
    PK_ABSCONST_E = 20,
    PK_CODECOV_HDR = 21,
    PK_CODECOV = 22,
    PK_COUNT = 23,
};

// The row of the constant table for a kind number (null past the table).
psect_kind *psect_kindRow(uint32_t kind);
// Chooses the descriptor for what is written next; writes nothing.
void psect_choose(symbol *sym, psect_kind *ps);
// The same for a row of the constant table.
void psect_chooseKind(symbol *sym, uint32_t kind);
// The id of the pending descriptor (kind number and flag bits; 0 when none).
uint32_t psect_pendingKind(void);
// Writes the pending psect's directive now; with force even when it is the
// current psect.
void psect_emit(const tnode *tree, bool force);
// The end of a function's output: the text counter is remembered as written
// and, unless output is suppressed, the next function gets a new text psect.
void psect_endFunction(void);
// A user-named section's space takes its psect attributes.
void space_classAttrs(lex_section *sec);
int space_noAttrs(symbol *sym, varspace *space);

// The row used for string tables (17, 18 on the baseline, 19 on the
// enhanced mid-range; set by the target set-up).
extern uint32_t strtab_kind;
// The string-table header has been written (it is written once).
extern uint8_t strtab_headerDone;
// Strings are read through the string table (set by the string-access escape).
extern uint8_t strtab_referenced;
// Strings may lie beyond the first page (far strings).
extern uint8_t strtab_far;
// Constants placed absolutely / in a user-named section (either keeps the
// string table out of use).
extern uint8_t psect_absConst, psect_secConst;

// The names of the psects whose directive has been written, which the
// start-up code reads to know which spaces hold anything.
bool psect_wasWritten(const char *name);
void psect_noteWritten(const char *name);
bool psect_kindWritten(const psect_kind *ps);
// A psect directive was written around this module: the next selection
// writes its directive again.
void psect_forgetCurrent(void);
// Forgets every psect state: the written names, the pending and last
// descriptors, the counters and the flags (made anew by the target set-up).
void psect_reset(void);

#endif
