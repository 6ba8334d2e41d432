// The symbol table of the code generator: records, block levels, output
// names, member instances, interrupt-level copies and label numbers.
#ifndef WEX_KOR_SYM_H
#define WEX_KOR_SYM_H

#include <cstdint>

#include "types.h"

struct vector;
struct hash_table;
struct bitset;
struct varspace;
struct funcrec;
struct callnode;
struct ptrnode;

// Classes.
enum : uint8_t { VAR = 'G', SDECL = 'D', EDECL = '>', TYPENAME = 'P' };
// Storage classes.
enum : uint32_t { STG_PARAM = 1, STG_AUTO = 2, STG_EXTERN = 4, STG_STATIC = 5 };

// s_flags bits (one table for every module that reads the word).
enum : uint64_t {
    SF_STORED = 0x4,
    SF_REGPARAM = 0x8,
    SF_INDEXVAR = 0x20,
    SF_PARAM = 0x40,
    SF_ABSOLUTE = 0x80,
    SF_LIBRARY = 0x100,
    SF_HELPER = 0x400,
    SF_UNIONTAG = 0x800,
    SF_BASICNAME = 0x1000,
    SF_EXTERNONLY = 0x10000,
    SF_STRLIT = 0x80000,
    SF_OUTSIDESTACK = 0x100000,
    SF_PTRMEMBERS = 0x1000000,
    SF_MEMBER = 0x2000000,
    SF_PROPAGATING = 0x8000000,
    SF_NOINLINE = 0x40000000,
    SF_DEFINED = 0x200000000ull,
};
// s_track bits.
enum : uint64_t {
    TR_REGSTATE = 0xF,
    TR_KEEP = 0x10,
    T_ADDR = 0x100,
    TR_EXCLUDED = 0x800,
    TR_REENTRANT = 0x4000,
    TR_FUNCTION = 0x20000,
    TR_RECURSIVE = 0x80000000ull,
};

struct symbol {
    const char *s_basename;
    const char *s_lexname;
    const char *s_filename;
    const char *s_callname;
    const char *s_realname;
    uint32_t s_line;
    uint32_t s_module;
    symbol *s_shadow;
    vector *s_instances;        // pairs: tag symbol, vector of instances
    ctype *s_type;
    uint16_t s_offset;
    uint64_t s_flags;
    uint64_t s_track;
    uint32_t s_block;
    uint32_t s_serial;
    uint32_t s_idx;
    varspace *s_space;
    uint32_t s_reg;
    uint8_t s_class;
    uint8_t s_level;
    uint32_t s_storage;
    uint8_t s_smallsize;
    bitset *s_regs;
    funcrec *s_func;
    vector *s_levelcopies;
    symbol *s_frame[2];
    symbol *s_owner;
    symbol *s_addrbase;
    symbol *s_alias;
    callnode *s_calls;
    uint32_t s_parsize;
    hash_table *s_attrs;
    void *s_section;
    vector *s_paramlist;
    vector *s_autolist;
    vector *s_statics;
    vector *s_usedby;
    ptrnode *s_point;
    uint32_t s_instlevel;
    uint8_t s_ismemb;
    ctype *s_struct;
    uint16_t s_redecl;
    uint64_t s_value;
    uint8_t s_paramidx;
    // Level masks: the levels a copy serves, s_levels, the redeclaration
    // mask and s_ointlevel. Members keep their bit-field width and offset in
    // the same place.
    union {
        uint16_t s_lmask[4];
        struct {
            uint32_t s_bitwidth;
            uint32_t s_bitoffset;
        };
    };
    uint8_t s_isbitfield;
    uint8_t s_vastart;
    // Owned by later modules.
    uint32_t s_usecount;
    vector *s_datalist;
    uint32_t s_label;
    void *s_intspec;
    int32_t s_placement;    // starts at -1
};
#define s_levels s_lmask[1]
#define s_ointlevel s_lmask[3]

extern symbol *cur_function;
extern uint32_t cur_module;
extern uint8_t block_level;
extern vector *block_numbers;    // uint32_t values stored as pointers
extern hash_table *sym_table;
// Output names given with -B: never copied per interrupt level.
extern hash_table *nocopy_names;

void symTablesInit(void);
symbol *symNew(void);
symbol *symFindOrAdd(const char *name);
symbol *symLookup(const char *name);
symbol *symInstall(symbol *sym);
symbol *symNewFake(void);
symbol *symStringLiteral(uint32_t n);
symbol *symStructMembers(symbol *object, uint32_t index, ctype *tag_type, uint32_t level);

const char *symBasename(const symbol *sym);
const char *symCallName(const symbol *sym);
const char *symName(const symbol *sym);
void symMakeLocalName(symbol *sym);
// The local-name table (output name -> symbol), made on first use.
hash_table *symLocalNameTable(void);
const char *symClashName(symbol *sym);
const char *intlevelPrefix(const symbol *sym);
bool symNameEquals(const void *sym, const void *text);
uint32_t symOutNameHash(const void *sym);
int symOutNameCompare(const void *a, const void *b);

symbol *symOwnerFunc(symbol *sym);
symbol *symOwnerTop(symbol *sym);
varspace *symSpaceOf(symbol *sym);
void symPropagateSpace(symbol *obj);
void symPropagateSpaceOnce(symbol *obj);
bool symIsExternOnly(const symbol *sym);
uint64_t symBankQual(const symbol *sym);
bool symExternBankQual(const symbol *sym);
bool symExternNoBankQual(const symbol *sym);
bool symAbsNoValue(const symbol *sym);
// None for an index past the end (reported as 714) or no parameter list.
symbol *symParam(symbol *fn, uint32_t i);
void symSetRegister(symbol *sym, uint32_t reg);
void symClearRegister(symbol *sym);
symbol *symIntlevelCopy(symbol *sym, uint32_t levels);
// Set when any function was made reentrant or recursive (the -F summary).
extern uint8_t any_reentrant;
bool funcMoveToStack(symbol *fn, uint64_t bits);
bool funcSetReentrant(symbol *fn);
bool funcSetRecursive(symbol *fn);
void symSetMsgPos(const symbol *sym);
void symSetMsgPosIfKnown(const symbol *sym);
void symError(unsigned msg, const symbol *sym, ...);
void symFree(symbol *sym);

uint32_t labelMap(uint32_t module, uint32_t n);
uint32_t labelNew(void);

#endif
