// Keyword and instruction tables and their closed-hash lookup.
#include "assembler/ops.h"

#include <cstring>

#include "support/alert.h"
#include "assembler/lexutil.h"
#include "support/memory.h"
#include "assembler/sfrs.h"

namespace {

// Recognises the assembler's words and describes its instructions. Static rows pair a lower-case
// word with a token, a number or base opcode, a core mask and the status bits written and read;
// five hash tables over them are built together on the first lookup. A classifier folds the word's
// case, finds its row, hands the number to the lexer, records the core mask and returns the token,
// or 0 for an ordinary word. The chip check later reads that recorded mask, so it depends on which
// word was classified last. Reverse queries skip the hash tables and scan the instruction rows by
// token and base word.
constexpr uint32_t A = CORE_ALL18;
constexpr uint32_t X = CORE_EXT18;
constexpr uint32_t C = ST_C, DC = ST_DC, Z = ST_Z, OV = ST_OV, N = ST_N;
constexpr uint32_t ARITH = C | DC | Z | OV | N;

// clrf with the access bit clear and WREG's offset in the access bank; WREG
// sits at FE8h on every high-end device, and sfr_init corrects it otherwise.
constexpr uint16_t CLRW_DEFAULT = 0x6AE8;

// These rows have a zero core mask, so classifying one leaves the recorded mask alone. KEY rows
// carry A and replace it.
#define OPR(name, tok, sub) {name, tok, sub, 0, 0, 0, 0, 0}
#define INS(name, tok, sub, cores, w, r) {name, tok, sub, 0, 0, cores, w, r}
#define KEY(name, tok, sub) {name, tok, sub, 0, 0, A, 0, 0}

// Not const, because ops_set_wreg_address patches the clrw row. Order matters where rows share a
// token and base word: reverse returns the first, so 0xE600 reads back as bmi rather than bn, and
// 0xEC00 as call rather than fcall. Names must be lower case, since kw_classify folds its input
// before the lookup.
ops_row ROWS[] = {
    // operator and keyword words
    OPR("nul", 334, 0x8), OPR("float24", 413, 0x1A), OPR("normalize32", 413, 0x1B), OPR("defined", 412, 0),
    OPR("low", 413, 0x14), OPR("high", 413, 0x15), OPR("highword", 413, 0x16), OPR("seg", 413, 0x0E),
    OPR("mod", 410, 0x0A), OPR("shl", 408, 0x0F), OPR("shr", 408, 0x10), OPR("rol", 408, 0x18),
    OPR("ror", 408, 0x17), OPR("eq", 405, 0x03), OPR("ne", 405, 0x0C), OPR("gt", 405, 0x06),
    OPR("ge", 405, 0x05), OPR("lt", 405, 0x08), OPR("le", 405, 0x07), OPR("=", 405, 0x03),
    OPR("<>", 405, 0x0C), OPR(">", 405, 0x06), OPR(">=", 405, 0x05), OPR("<", 405, 0x08),
    OPR("<=", 405, 0x07), OPR("not", 403, 0x13), OPR("^", 401, 0x12), OPR("&", 401, 0x01),
    OPR("and", 401, 0x01), OPR("|", 401, 0x19), OPR("hex", 369, 0x10), OPR("dec", 369, 0x0A),
    OPR("oct", 369, 0x08),
    // instructions
    INS("addwf", 285, 0x2400, A, ARITH, 0), INS("addwfc", 285, 0x2000, A, ARITH, C),
    INS("andwf", 283, 0x1400, A, Z | N, 0), INS("iorwf", 283, 0x1000, A, Z | N, 0),
    INS("xorwf", 283, 0x1800, A, Z | N, 0), INS("comf", 284, 0x1C00, A, Z | N, 0),
    INS("decf", 284, 0x0400, A, ARITH, 0), INS("decfsz", 282, 0x2C00, A, 0, 0),
    INS("dcfsnz", 282, 0x4C00, A, 0, 0), INS("incf", 284, 0x2800, A, ARITH, 0),
    INS("incfsz", 282, 0x3C00, A, 0, 0), INS("infsnz", 282, 0x4800, A, 0, 0),
    INS("movf", 265, 0x5000, A, Z | N, 0), INS("rlcf", 267, 0x3400, A, C | Z | N, C),
    INS("rlncf", 267, 0x4400, A, Z | N, 0), INS("rrcf", 267, 0x3000, A, C | Z | N, C),
    INS("rrncf", 267, 0x4000, A, Z | N, 0), INS("subwf", 258, 0x5C00, A, ARITH, 0),
    INS("subwfb", 258, 0x5800, A, ARITH, C), INS("subfwb", 258, 0x5400, A, ARITH, C),
    INS("swapf", 266, 0x3800, A, 0, 0), INS("movff", 268, 0xC000, A, 0, 0),
    INS("movffl", 269, 0x0060, X, 0, 0), INS("bc", 275, 0xE200, A, 0, C),
    INS("bmi", 275, 0xE600, A, 0, N), INS("bnc", 275, 0xE300, A, 0, C),
    INS("bn", 275, 0xE600, A, 0, N), INS("bnn", 275, 0xE700, A, 0, N),
    INS("bnv", 275, 0xE500, A, 0, OV), INS("bnov", 275, 0xE500, A, 0, OV),
    INS("bnz", 275, 0xE100, A, 0, Z), INS("bz", 275, 0xE000, A, 0, Z),
    INS("bov", 275, 0xE400, A, 0, OV), INS("bra", 274, 0xD000, A, 0, 0),
    INS("rcall", 280, 0xD800, A, 0, 0), INS("clrf", 361, 0x6A00, A, Z, 0),
    INS("setf", 361, 0x6800, A, 0, 0), INS("negf", 361, 0x6C00, A, ARITH, 0),
    INS("movwf", 360, 0x6E00, A, 0, 0), INS("cpfseq", 287, 0x6200, A, 0, 0),
    INS("cpfsgt", 287, 0x6400, A, 0, 0), INS("cpfslt", 287, 0x6000, A, 0, 0),
    INS("tstfsz", 287, 0x6600, A, 0, 0), INS("mulwf", 286, 0x0200, A, 0, 0),
    INS("tblrd", 380, 0x0008, A, 0, 0), INS("tblwt", 380, 0x000C, A, 0, 0),
    INS("tblwtpostinc", 382, 0x000D, A, 0, 0), INS("tblwtpostdec", 382, 0x000E, A, 0, 0),
    INS("tblwtpreinc", 382, 0x000F, A, 0, 0), INS("tblrdpostdec", 382, 0x000A, A, 0, 0),
    INS("tblrdpostinc", 382, 0x0009, A, 0, 0), INS("tblrdpreinc", 382, 0x000B, A, 0, 0),
    INS("daw", 333, 0x0007, A, C, C | DC), INS("clrw", 333, CLRW_DEFAULT, A, Z, 0),
    INS("clrwdt", 333, 0x0004, A, 0, 0), INS("halt", 333, 0x0001, A, 0, 0),
    INS("nop", 333, 0xF000, A, 0, 0), INS("nop2", 333, 0xFFFF, A, 0, 0),
    INS("sleep", 333, 0x0003, A, 0, 0), INS("reset", 333, 0x00FF, A, ARITH, 0),
    INS("trap", 362, 0x0000, A, 0, 0), INS("tret", 363, 0x00E1, A, 0, 0),
    INS("dboff", 364, 0x0070, A, 0, 0), INS("dbout", 364, 0x0071, A, 0, 0),
    INS("extexit", 364, 0x0072, A, 0, 0), INS("dbin", 364, 0x0073, A, 0, 0),
    INS("push", 272, 0x0005, A, 0, 0), INS("pop", 272, 0x0006, A, 0, 0),
    INS("retfie", 328, 0x0010, A, 0, 0), INS("return", 328, 0x0012, A, 0, 0),
    INS("bcf", 259, 0x9000, A, 0, 0), INS("bsf", 259, 0x8000, A, 0, 0),
    INS("btfsc", 281, 0xB000, A, 0, 0), INS("btfss", 281, 0xA000, A, 0, 0),
    INS("btg", 259, 0x7000, A, 0, 0), INS("addlw", 326, 0x0F00, A, ARITH, 0),
    INS("sublw", 326, 0x0800, A, ARITH, 0), INS("andlw", 326, 0x0B00, A, Z | N, 0),
    INS("iorlw", 326, 0x0900, A, Z | N, 0), INS("mullw", 326, 0x0D00, A, 0, 0),
    INS("movlw", 331, 0x0E00, A, 0, 0), INS("xorlw", 326, 0x0A00, A, Z | N, 0),
    INS("setcnt", 365, 0x0140, A, 0, 0), INS("retlw", 330, 0x0C00, A, 0, 0),
    INS("call", 329, 0xEC00, A, 0, 0), INS("fcall", 329, 0xEC00, A, 0, 0),
    INS("callw", 270, 0x0014, X, 0, 0), INS("lfsr", 273, 0xEE00, A, 0, 0),
    INS("addfsr", 271, 0xE800, X, 0, 0), INS("subfsr", 271, 0xE900, X, 0, 0),
    INS("goto", 325, 0xEF00, A, 0, 0), INS("ljmp", 325, 0xEF00, A, 0, 0),
    INS("movlb", 338, 0x0100, A, 0, 0), INS("addulnk", 288, 0xE8C0, A, 0, 0),
    INS("movsf", 289, 0xEB00, A, 0, 0), INS("movsfl", 290, 0x0002, A, 0, 0),
    INS("movss", 291, 0xEB80, A, 0, 0), INS("pushl", 292, 0xEA00, A, 0, 0),
    INS("subulnk", 288, 0xE9C0, A, 0, 0),
    // register, operand and directive keywords
    KEY("w", 353, 0), KEY("f", 311, 0), KEY("b", 276, 0), KEY("c", 277, 0), KEY("a", 278, 0),
    KEY("", 279, 0), KEY("banksel", 337, 0), KEY("pagesel", 336, 0), KEY("public", 345, 0),
    KEY("extrn", 302, 0), KEY("global", 366, 0), KEY("end", 298, 0), KEY("org", 339, 0),
    KEY("equ", 300, 0), KEY("set", 348, 0), KEY("db", 262, 1), KEY("dw", 262, 2), KEY("ddw", 262, 4),
    KEY("df", 263, 4), KEY("ds", 293, 0), KEY("dabs", 294, 0), KEY("if", 315, 0), KEY("else", 295, 0),
    KEY("elsif", 299, 0), KEY("endif", 296, 0), KEY("psect", 343, 0), KEY("line", 322, 0),
    KEY("file", 303, 0), KEY("signat", 349, 0), KEY("fncall", 306, 0), KEY("fnbreak", 312, 0),
    KEY("fnconf", 307, 0), KEY("fnalign", 313, 0), KEY("fnarg", 305, 0), KEY("fnindir", 308, 0),
    KEY("fnaddr", 304, 0), KEY("fnsize", 310, 0), KEY("fnroot", 309, 0), KEY("processor", 359, 0),
    KEY("opt", 385, 0), KEY("include", 316, 1), KEY("messg", 324, 0), KEY("error", 324, 1),
    KEY("align", 395, 0), KEY("__badram", 396, 0), KEY("__maxram", 397, 0), KEY("__badrom", 396, 1),
    KEY("__maxrom", 397, 1), KEY("config", 398, 0), KEY("radix", 368, 0), KEY("asmopt", 390, 0),
    KEY("callstack", 357, 1), KEY("pagelength", 340, 1), KEY("pagewidth", 341, 1), KEY("cond", 260, 1),
    KEY("nocond", 260, 0), KEY("expand", 314, 1), KEY("noexpand", 314, 0), KEY("include", 316, 1),
    KEY("list", 323, 1), KEY("nolist", 323, 0), KEY("title", 352, 1), KEY("subtitle", 351, 1),
    KEY("macro", 332, 0), KEY("endm", 297, 0), KEY("local", 327, 0), KEY("rept", 346, 0),
    KEY("irp", 317, 0), KEY("irpc", 321, 0), KEY("exitm", 301, 0),
};
// The 409 slots used for this table guarantee a place for up to 205 rows, the number of distinct
// slots one probe path reaches. Raise the slot count, keeping it prime, if the table outgrows
// that.
static_assert(sizeof ROWS / sizeof ROWS[0] == 202, "the instruction table has 202 rows");

// Kept apart from ROWS because words such as global and local have different tokens there. Rows
// with token 344 each carry a distinct single bit, so their numbers can be combined in one mask;
// the others have a token of their own and the number 0.
const ops_row PSECT_FLAGS[] = {
    OPR("abs", 344, 128), OPR("global", 344, 16), OPR("local", 344, 2048), OPR("ovrld", 344, 64),
    OPR("pure", 344, 32), OPR("note", 344, 4096), OPR("reloc", 423, 0), OPR("size", 424, 0),
    OPR("class", 425, 0), OPR("space", 426, 0), OPR("delta", 427, 0), OPR("with", 428, 0),
    OPR("limit", 429, 0), OPR("inline", 430, 0), OPR("keep", 431, 0), OPR("noexec", 432, 0),
    OPR("optim", 433, 0), OPR("pa", 434, 0), OPR("jump", 435, 0), OPR("peep", 436, 0),
    OPR("remove", 437, 0), OPR("lowdata", 438, 0), OPR("group", 439, 0), OPR("minvqm", 440, 0),
    OPR("codecov", 441, 0), OPR("common", 344, 512), OPR("bit", 344, 1024),
};

// Words that also appear in ROWS keep the same token and number here, so a control means the same
// in either place. stack is a second spelling of callstack.
const ops_row OPT_CONTROLS[] = {
    OPR("list", 323, 1), OPR("nolist", 323, 0), OPR("cond", 260, 1), OPR("nocond", 260, 0),
    OPR("expand", 314, 1), OPR("noexpand", 314, 0), OPR("include", 316, 1), OPR("title", 352, 1),
    OPR("subtitle", 351, 1), OPR("pagelength", 340, 1), OPR("pagewidth", 341, 1), OPR("callstack", 357, 1),
    OPR("stack", 357, 1), OPR("asmopt_on", 386, 1), OPR("asmopt_off", 386, 0), OPR("asmopt_push", 387, 1),
    OPR("asmopt_pop", 387, 0),
};

const ops_row ASMOPT_WORDS[] = {
    OPR("on", 391, 1), OPR("off", 392, 0), OPR("push", 393, 2), OPR("pop", 394, 3),
};

const ops_row LIST_OPTIONS[] = {
    OPR("c", 371, 0), OPR("t", 372, 0), OPR("r", 373, 0), OPR("n", 374, 0),
    OPR("x", 375, 0), OPR("p", 376, 0), OPR("on", 377, 0), OPR("off", 378, 0),
};

#undef OPR
#undef INS
#undef KEY

template <size_t R>
constexpr size_t count_of(const ops_row (&)[R]) { return R; }

// Each slot count is a prime more than twice the number of rows. Probe offsets run through the
// squares 0, 1, 4, 9, which for a prime p reach (p + 1) / 2 different slots: 9 of 17 for the 8
// list options, so a free slot is always met.
struct tables {
    ops_table ops, psect, opt, asmopt, list;
    tables()
    {
        ops_table_build(&ops, ROWS, count_of(ROWS), 409, true);
        ops_table_build(&psect, PSECT_FLAGS, count_of(PSECT_FLAGS), 59, false);
        ops_table_build(&opt, OPT_CONTROLS, count_of(OPT_CONTROLS), 43, false);
        ops_table_build(&asmopt, ASMOPT_WORDS, count_of(ASMOPT_WORDS), 11, false);
        ops_table_build(&list, LIST_OPTIONS, count_of(LIST_OPTIONS), 17, false);
    }
};

// Built on first use and kept for the whole run; the finders share this one instance.
const tables &T()
{
    static const tables t;
    return t;
}

// Mask of the latest classified row that had a nonzero one. Reading c after movffl therefore
// replaces X with A.
uint32_t core_mask;

// Searches ROWS directly because the hash tables hand out const rows and this one must be
// writable. The search runs once and the pointer is kept.
ops_row *clrw_row()
{
    static ops_row *row = [] {
        for (ops_row &r : ROWS)
            if (std::strcmp(r.name, "clrw") == 0)
                return &r;
        return static_cast<ops_row *>(nullptr);
    }();
    return row;
}

// Bits of the base word that do not tell two rows of a token apart.
uint32_t dont_care_bits(int token)
{
    switch (token) {
    case TOK_RETURN: return 0x0001;   // fast-return bit
    case TOK_TBL:
    case TOK_TBL2: return 0x0003;     // pointer-update mode
    case TOK_LFSR: return 0x0030;     // FSR number
    default: return 0;
    }
}

// Finds the row for a base word, ignoring the token's don't-care bits. Operand bits are not
// masked, so movlw matches as 0x0E00 but not as 0x0E05. Without a match it raises an alert and
// returns null, which the callers turn into null or 0.
const ops_row *reverse(int token, uint32_t word)
{
    // Clearing the bits on both sides lets any mode match: an lfsr word of 0xEE10 compares as
    // 0xEE00. Rows that differ only in these bits become equal, and the first listed is returned.
    uint32_t mask = ~dont_care_bits(token);
    for (const ops_row &r : ROWS)
        if (r.token == token && (r.subop & mask) == (word & mask))
            return &r;
    alert_printf("Can't find op (op = %d, subop == %X)", token, word);
    return nullptr;
}

}  // namespace

// Each step shifts the running value right by two and adds the character at bit 9, keeping 16
// bits. For "on", 0x6F gives 0xDE00; then 0x3780 + 0xDC00 = 0x11380 is cut to 0x1380, which is
// slot 11 of 17. The caller does the reduction to a slot.
uint32_t ops_hash(const char *word, bool signed_chars)
{
    uint32_t h = 0;
    for (const char *p = word; *p; ++p) {
        uint32_t c = signed_chars ? (uint32_t)(int32_t)(signed char)*p : (uint32_t)(unsigned char)*p;
        // Only the low seven bits of a character survive the shift and the mask.
        h = ((h >> 2) + (c << 9)) & 0xFFFF;
    }
    return h;
}

// Fills t with pointers into rows rather than copies, so rows must outlive the table and a later
// change to a row shows up in lookups. reject both turns on the letter filter in ops_table_find
// and selects the hash's signed_chars argument.
void ops_table_build(ops_table *t, const ops_row *rows, size_t nrows, uint32_t nslots, bool reject)
{
    std::memset(t, 0, sizeof *t);
    t->rows = rows;
    t->nrows = nrows;
    t->nslots = nslots;
    t->reject = reject;
    // The probe loop tests slots before anything is stored in them, so this relies on mem_alloc
    // returning zeroed memory.
    t->slots = static_cast<const ops_row **>(mem_alloc(nslots * sizeof(const ops_row *)));
    for (size_t i = 0; i < nrows; ++i) {
        const ops_row *r = &rows[i];
        size_t len = std::strlen(r->name);
        if (len > t->longest)
            t->longest = len;
        // Bit k of a character's entry says that some row has that character at position k. Eight
        // positions fill the byte, so later characters are not recorded.
        for (size_t k = 0; k < len && k < 8; ++k)
            t->seen[(unsigned char)r->name[k] & 0x7F] |= (uint8_t)(1u << k);
        uint32_t slot = ops_hash(r->name, reject) % nslots;
        // The growing odd step gives offsets 1, 4, 9 from the home slot. Names are not compared,
        // so a repeated name such as include lands further along the same path and lookups return
        // the row listed first.
        for (uint32_t step = 1, probes = 0; t->slots[slot] && probes < nslots; step += 2, ++probes)
            slot = (slot + step) % nslots;
        // A full probe sequence cannot happen with the tables' fill (under half).
        if (!t->slots[slot])
            t->slots[slot] = r;
    }
}

// Exact, case-sensitive lookup; null for a null or unknown word. It must hash and step exactly as
// ops_table_build does, or stored rows become unreachable.
const ops_row *ops_table_find(const ops_table *t, const char *word)
{
    if (!word)
        return nullptr;
    size_t len = std::strlen(word);
    // Cheap exit before hashing: the longest names in ROWS, such as tblwtpostinc, have 12
    // characters, so longer identifiers stop here.
    if (len > t->longest)
        return nullptr;
    // Drops most ordinary identifiers without hashing. No name in ROWS starts with z, so "zero"
    // fails at its first character. Passing proves nothing, since the letters may come from
    // different rows; the strcmp below decides.
    if (t->reject)
        for (size_t k = 0; k < len && k < 8; ++k)
            if (!(t->seen[(unsigned char)word[k] & 0x7F] & (1u << k)))
                return nullptr;
    uint32_t slot = ops_hash(word, t->reject) % t->nslots;
    for (uint32_t step = 1, probes = 0; probes < t->nslots; step += 2, ++probes) {
        const ops_row *r = t->slots[slot];
        // Rows are never removed, so an empty slot on the path proves the word is absent.
        if (!r)
            return nullptr;
        if (std::strcmp(r->name, word) == 0)
            return r;
        slot = (slot + step) % t->nslots;
    }
    return nullptr;
}

// Exposes the rows in table order, duplicates included; count may be null.
const ops_row *ops_rows(size_t *count)
{
    if (count)
        *count = count_of(ROWS);
    return ROWS;
}

const ops_row *ops_find(const char *word) { return ops_table_find(&T().ops, word); }
const ops_row *psect_flag_find(const char *word) { return ops_table_find(&T().psect, word); }
const ops_row *opt_control_find(const char *word) { return ops_table_find(&T().opt, word); }
const ops_row *asmopt_word_find(const char *word) { return ops_table_find(&T().asmopt, word); }
const ops_row *list_option_row(const char *word) { return ops_table_find(&T().list, word); }

// Returns the token of a word in the finder's table, or 0 if it has none. Side effects happen only
// on a hit: "DW" returns 262, sets the lexer's number to 2 and the core mask to A. word must not
// be null.
int kw_classify(const char *word, ops_finder finder)
{
    // No row is longer than this, so a longer word needs no copy at all.
    char buf[32];
    size_t len = std::strlen(word);
    if (len >= sizeof buf)
        return 0;
    // Running to i == len copies the terminator too. Only A to Z are folded, independent of
    // locale.
    for (size_t i = 0; i <= len; ++i)
        buf[i] = (word[i] >= 'A' && word[i] <= 'Z') ? (char)(word[i] - 'A' + 'a') : word[i];
    const ops_row *r = finder(buf);
    if (!r)
        return 0;
    // Tested before the number and mask are stored, so a psect name leaves both untouched.
    if (r->token == TOK_CONFIG && lex_symbol_mode() == LEX_SYM_PSECT)
        return 0;   // a psect may be named "config"
    lex_set_number(r->subop);
    if (r->cores)
        core_mask = r->cores;
    return r->token;
}

int psect_flag_classify(const char *word) { return kw_classify(word, psect_flag_find); }
int opt_control_classify(const char *word) { return kw_classify(word, opt_control_find); }
int asmopt_word_classify(const char *word) { return kw_classify(word, asmopt_word_find); }

// In processor mode any word is taken as the processor's name, stored with its original case and
// without a table lookup. Otherwise it is classified as a list option.
int list_option_find(const char *word)
{
    if (lex_mode() == LEX_MODE_PROCESSOR) {
        lex_set_processor_name(word);
        return TOK_PROCNAME;
    }
    return kw_classify(word, list_option_row);
}

uint32_t ops_core_mask(void) { return core_mask; }
void ops_set_core_mask(uint32_t mask) { core_mask = mask; }

// Judges the mask left by the latest classification. Call it before another keyword with a mask is
// read, or put the instruction's mask back with ops_set_core_mask first.
void check_insn_for_chip(void)
{
    if (!chip_arch_is(core_mask))
        alert_msg(849);
}

// Gives the first listed name when several share the word, so 0xEF00 with goto's token yields
// goto, never ljmp.
const char *ops_name_of(int token, uint32_t word)
{
    const ops_row *r = reverse(token, word);
    return r ? r->name : nullptr;
}

// A result of 0 means either that the row writes no status bits, as for movwf, or that no row
// matched; only the alert from reverse tells them apart.
uint32_t ops_status_written(int token, uint32_t word)
{
    const ops_row *r = reverse(token, word);
    return r ? r->status_written : 0;
}

uint32_t ops_status_read(int token, uint32_t word)
{
    const ops_row *r = reverse(token, word);
    return r ? r->status_read : 0;
}

// Rebuilds clrw as clrf's base 0x6A00 plus the low address byte: 0xFE8 gives 0x6AE8. The hash
// table points at this same row, so later lookups see the new word without a rebuild.
void ops_set_wreg_address(uint32_t address)
{
    clrw_row()->subop = (uint16_t)(0x6A00 | (address & 0xFF));
}

// Use this rather than a constant when a clrw word is needed: reverse matches only the row's
// current value, which ops_set_wreg_address may have changed.
uint16_t ops_clrw_word(void) { return clrw_row()->subop; }
