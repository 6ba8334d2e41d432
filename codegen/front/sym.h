// The symbol table of the code generator: records, block levels, output
// names, member instances, interrupt-level copies and label numbers.
#ifndef WEX_KOR_SYM_H
#define WEX_KOR_SYM_H

#include <cstdint>

#include "codegen/front/types.h"

struct vector;
struct hash_table;
struct bitset;
struct varspace;
struct funcrec;
struct callnode;
struct ptrnode;
struct ptrset;
struct tnode;

// Classes.
enum : uint8_t { VAR = 'G', SDECL = 'D', EDECL = '>', TYPENAME = 'P' };
// Storage classes.
enum : uint32_t { STG_PARAM = 1, STG_AUTO = 2, STG_EXTERN = 4, STG_STATIC = 5 };

// s_flags bits: one table for the front, the back end and the whole-program
// stage. Where two modules give one bit two meanings, both names stand here
// on the same bit and the comment says why they cannot meet.
enum : uint64_t {
    SF_WRITTEN = 0x1,              // written (cleared on autos and parameters before stack placement)
    SF_STORED = 0x4,
    SF_REGPARAM = 0x8,
    SF_INDEXVAR = 0x20,            // variables: index of pointer arithmetic
    SF_PTRREACHED = 0x20,          // functions: reached by a call through a pointer
    SF_PARAM = 0x40,
    SF_ABSOLUTE = 0x80,
    SF_LIBRARY = 0x100,
    SF_HELPER = 0x400,
    SF_ASMROUTINE = 0x480,         // helper at an absolute address: an in-line assembly routine
    SF_UNIONTAG = 0x800,           // tags only
    SF_DUMMYTARGET = 0x800,        // pointer parameters only: given a dummy target
    SF_BASICNAME = 0x1000,         // basic-type names, which never reach the debug file...
    SF_SDBWRITTEN = 0x1000,        // ...so the bit also marks symbols already written there
    SF_PARAMALIAS = 0x4000,
    SF_EXTERNONLY = 0x10000,
    SF_MAINTEXT = 0x40000,
    SF_STRLIT = 0x80000,
    SF_OUTSIDESTACK = 0x100000,
    SF_ABSFAKE = 0x100000,         // placeholder objects at absolute addresses, which no stack holds either
    SF_NOUNUSEDWARN = 0x200000,    // with SF_NOUNUSEDWARN2: exempt from warning 1090
    SF_PTRMEMBERS = 0x1000000,
    SF_MEMBER = 0x2000000,
    SF_LEVELCOPY = 0x4000000,
    SF_LIBSEEN = 0x4000000,        // seen by the library scan, which ends before level copies are made
    SF_PROPAGATING = 0x8000000,
    SF_LINEARPLACED = 0x10000000,
    SF_INLINED = 0x20000000,
    SF_PROFILED = 0x20000000,      // functions: profiled (the inliner leaves profiled functions alone)
    SF_NOINLINE = 0x40000000,
    SF_DEFINED = 0x200000000ull,
    SF_RTHELPER = 0x2000000000ull, // a run-time helper of the library: no body here, never reentrant
    SF_REFERENCED = 0x2,
    SF_AUTOSTATICFN = 0x10,        // functions whose autos are static
    SF_FRAME = 0x8000,             // a function's "?"/"??" frame symbol
    SF_COPYNODE = 0x20000,         // the symbol of a pointer-graph copy node
    SF_LINEARABS = 0x400000,       // linear-absolute
    SF_RETURNED = 0x800000,        // returned by its function
    // Same bits as SF_PARAMALIAS and SF_NOUNUSEDWARN(2), named for what the
    // tree modules read and write there.
    SF_PBLOCKALIAS = 0x4000,
    SF_UNSETREPORTED = 0x200000,
    SF_VALUEKNOWN = 0x200000,      // reads replaced by the value: no unset-use report
    SF_READASZERO = 0x400000000ull,
    SF_NOUNUSEDWARN2 = 0x400000000ull,
    SF_LINEARMEM = 0x1000000000ull,
    SF_SPACELOST = 0x80000000ull,  // its space stopped holding it once: storage choice may keep it there
    SF_COVERAGEBIT = 0x800000000ull,
};
// s_track bits.
enum : uint64_t {
    TR_STORAGE = 0x1,              // with 0x2, 0x4, 0x8: the register-binding state
    TR_REGVAR = 0x2,
    TR_INREG = 0x4,
    TR_REGMEM = 0x8,
    TR_REGSTATE = 0xF,
    TR_KEEP = 0x10,                // kept as written: treated as volatile
    TR_SHARED = 0x10,
    TR_UNREFERENCED = 0x20,        // unreferenced, or never read
    TR_NEVERREAD = 0x20,
    TR_LOCALISED = 0x40,
    TR_PARAM = 0x40,               // parameters laid out in their function's frame
    TR_KEEPUSED = 0x80,
    T_ADDR = 0x100,
    TR_INBLOCK = 0x200,
    TR_EXCLUDED = 0x800,
    TR_UPDATEDFIRST = 0x2000,
    TR_REENTRANT = 0x4000,
    TR_STOREATENTRY = 0x10000,
    TR_FUNCTION = 0x20000,         // set on every function, cleared by each call it makes
    TR_NOCALLS = 0x20000,
    TR_VASTART = 0x40000,
    TR_KEEPUSED2 = 0x200000,
    TR_REGCONFLICT = 0x1000000,
    TR_BLOCKPLACED = 0x2000000,
    TR_PLACED = 0x4000000,         // given its space by a data-placement pass
    TR_NORETSTACK = 0x8000000,
    TR_STRTAB = 0x10000000,
    TR_ENTRYTABLE = 0x20000000,    // called, so it has an entry in the baseline's table
    TR_CALLED = 0x20000000,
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
    uint32_t s_group;       // a function's psect group
    // Frames, parameters and temporaries.
    symbol *s_proto;          // prototype symbol "sp_%s" (its own for a prototype)
    ptrnode *s_addrpoint;     // address node once the pointer graph is complete
    vector *s_temps;          // a function's temporaries
    uint32_t s_tempcount;     // the next temporary number of symReuseTemp
    uint32_t s_passreg;       // the register callers pass a parameter in (0 memory)
    bitset *s_usedregs;       // registers a function's parameters arrive in
    uint32_t s_argfudge;      // set by the whole-program stage
    uint32_t s_parmin;        // smallest parameter bytes of the calls seen
    ptrset *s_partners;       // functions that share a call site with this one
    varspace *s_framespace;   // the space of a function's frame, once allocated
    // A function's frame figures in bytes, set by the compiled-stack allocation.
    uint32_t s_autosize, s_savesize, s_parsavesize, s_tempsize, s_argsize, s_vargsize;
    uint32_t s_calldepth;     // estimated hardware-stack depth of its calls
    uint32_t s_stackbase;     // hardware-stack levels in use when it is entered
    uint32_t s_extralevels;   // further levels its own entry takes
    ptrset *s_related;        // functions that share its frame flags, or none
    // The -F summary word: "f" items of "[p" records, and 0x1000000 for a
    // function called through a pointer.
    uint64_t s_summary;
    vector *s_initlist;       // initialiser values (node sequences) of an object
    tnode *s_inittree;        // the prepared value of a scalar initialiser
    const char *s_initfile;   // where the initialiser was read
    uint32_t s_initline;
    const char *s_psectname;  // a function's code psect named by a psect pragma for "text"
    // Stack figures of a function, filled by the whole-program stage and the
    // dry run.
    uint32_t s_incstack;      // the most bytes its code pushes at any point
    uint32_t s_swframe;       // software-stack frame size
    uint32_t s_swbase;        // software-stack bytes below the frame
    uint32_t s_hwused;        // hardware-stack levels of its own
    uint32_t s_hwbelow;       // levels its callees add below it
    uint32_t s_hwdepth;       // cumulative stack depth (the call-graph table)
    uint16_t s_autosdone;     // levels whose auto offsets are assigned
};
// Summary-word bit of a function reached through a pointer.
enum : uint64_t { SUM_PTRCALLED = 0x1000000 };
#define s_levels s_lmask[1]
#define s_ointlevel s_lmask[3]

extern symbol *cur_function;
extern uint32_t cur_module;
extern uint8_t block_level;
extern vector *block_numbers;    // uint32_t values stored as pointers
extern hash_table *sym_table;

void symTablesInit(void);
symbol *symNew(void);
symbol *symFindOrAdd(const char *name);
symbol *symLookup(const char *name);
symbol *symInstall(symbol *sym);
symbol *symNewFake(void);
// A prototype helper "sp_%8.8llX" of the number, at file level, static, with a
// call-graph record.
symbol *symNewProtoHelper(uint64_t n);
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
bool funcNeedsLevelCopy(symbol *fn, uint32_t levels);
uint32_t funcLevelFor(symbol *fn, uint32_t levels);
// Set when any function was made reentrant or recursive (the -F summary).
extern uint8_t any_reentrant;
bool funcMoveToStack(symbol *fn, uint64_t bits);
bool funcSetReentrant(symbol *fn);
bool funcSetRecursive(symbol *fn);
void symSetMsgPos(const symbol *sym);
void symSetMsgPosIfKnown(const symbol *sym);
void symError(unsigned msg, const symbol *sym, ...);
void symFree(symbol *sym);

// Marks the function not inlinable when the plan or any of its parts uses a
// strategy that cannot be inlined.
struct switch_info;
void switchMarkFunction(const switch_info *plan, symbol *fn);

uint32_t labelMap(uint32_t module, uint32_t n);
uint32_t labelNew(void);

#endif
