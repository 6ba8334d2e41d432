// Types of the code generator: records made from the type strings of the
// intermediate code, derived while trees are built, sized and laid out here.
#ifndef WEX_KOR_TYPES_H
#define WEX_KOR_TYPES_H

#include <cstdint>

struct vector;
struct symbol;
struct ptrnode;

enum : uint32_t { T_PTR = 1, T_FTN = 2, T_ARRAY = 3, T_QUALIFIED = 4, T_BASIC = 5, T_STRUCT = 6, T_ENUM = 7 };

// t_flags bits.
enum : uint64_t {
    TF_MARK = 0x1,            // function types: visited by a walk of the whole-program stage
    TF_FTNPTR = 0x2,          // is or holds (below derived levels) a pointer to a function
    TF_NOFTNPTR = 0x4,        // cached: holds no pointer to a function
    TF_PTR = 0x8,             // pointer type; on structs: has pointer members
    TF_VARIADIC = 0x10,       // function types
    TF_FMARK = 0x40,          // function types: marker "f"
    TF_COMPARING = 0x200,     // struct comparison in progress
    TF_UNION = 0x800,
    TF_NOPROTO = 0x100000000ull,
    TF_INHERIT = 0x1E,
};

// Arithmetic classes.
enum : uint8_t { ARITH_NONE = 0, ARITH_SIGNED = 1, ARITH_UNSIGNED = 2, ARITH_FLOAT = 3, ARITH_BIT = 4 };

struct ctype {
    uint32_t t_item;
    ctype *t_sub;
    uint32_t t_dim;
    uint32_t t_unit;
    uint8_t t_arith;
    uint64_t t_qual;
    const char *t_name;
    symbol *t_tag;
    uint32_t t_size;
    uint32_t t_align;
    uint32_t t_ptrattr;
    vector *t_list;
    uint64_t t_flags;
};

struct basic_type_row {
    const char *name;
    uint32_t size;
    uint32_t align;
    uint16_t arith;
};
struct qual_row {
    const char *name;
    char letter;
    uint32_t mask;
    uint32_t arch;
    uint32_t modes;
    const char *form;
    uint32_t cls;
    uint32_t msg;
};
extern const basic_type_row basic_types[];
extern const unsigned basic_types_count;
extern const qual_row qual_table[];    // ends with a row whose name is null
extern const unsigned qual_table_count; // rows before the end row

// Qualifier bits the code generator itself tests: one table for the front
// and the back end. The two builds differ where their qualifier tables do.
extern const uint64_t QUAL_CONST;
enum : uint64_t {
    QUAL_VOLATILE = 0x2,
    QUAL_FAR = 0x4,
    QUAL_NEAR = 0x8,              // also common RAM
    QUAL_INTERRUPT = 0x10,
    QUAL_PERSISTENT = 0x20,
    QUAL_REENTRANT = 0x40,
    QUAL_INLINE = 0x100,
    QUAL_FIQ = 0x200,
    QUAL_NONREENTRANT = 0x400,
    QUAL_DISCRETE = 0x800,
    QUAL_MINVQM = 0x1000,
    QUAL_LOWPRI = 0x2000,
    QUAL_HIGHPRI = 0x4000,
};
#ifdef CG_ZIM18
enum : uint64_t {
    QUAL_BANK0 = 0x8000, QUAL_BANK1 = 0x10000, QUAL_BANK2 = 0x20000, QUAL_BANK3 = 0x40000,
    QUAL_BDATA = 0x100000,
    QUAL_ROM = 0x400000,          // rom and __rom
    QUAL_RAM = 0x800000,          // ram and __ram
    QUAL_OVERLAY = 0x1000000,
    QUAL_PACK = 0x2000000,
    QUAL_EEPROM = 0x4000000,
};
#else
enum : uint64_t {
    QUAL_CONTROL = 0x8000,
    QUAL_BANK0 = 0x10000, QUAL_BANK1 = 0x20000, QUAL_BANK2 = 0x40000, QUAL_BANK3 = 0x80000,
    QUAL_FASTCALL = 0x100000,
    QUAL_EEPROM = 0x200000,
    QUAL_PACK = 0x800000,
    QUAL_ROM = 0x1000000,         // __rom
    QUAL_RAM = 0x2000000,         // __ram
};
#endif

// Well-known types (set by symInit).
extern ctype *type_void, *type_char, *type_uchar, *type_int, *type_long, *type_ulong, *type_ll,
    *type_ull, *type_x, *type_ux, *type_float, *type_double, *type_bit, *type_string;
// The packing mask of struct layout.
extern uint8_t struct_pack;
// Set by the whole-program stage while unsafe pointer conversions are checked.
extern uint8_t ptrconv_check;

ctype *typeNew(uint32_t kind);
ctype *typeDerive(ctype *base, uint32_t kind);
ctype *typeQualify(ctype *t, uint64_t bits);
ctype *typeUnqualify(ctype *t, uint64_t bits);
uint64_t typeQualMask(const ctype *t);
ctype *typeUnqual(ctype *t);
ctype *typeSub(ctype *t);
ctype *typeCopyFresh(ctype *t);
void typeSetDim(ctype *t, uint32_t n);
uint32_t typeSize(const ctype *t);
uint32_t typeAlign(const ctype *t);
uint8_t typeArith(const ctype *t);
bool typeIsIntegral(const ctype *t);
bool typeIsBit(const ctype *t);
uint32_t typePointerAttr(const ctype *t);
void typeSetPointerAttr(ctype *t, uint32_t v);
ctype *typeSetPointerSize(ctype *t, ptrnode *node);
void typeSetPointerSizeDeep(ctype *t, uint32_t size);
bool typeIsPtrThroughArrays(const ctype *t);
ctype *typeStripFtnArray(ctype *t);
ctype *typePtrArrayBase(ctype *t);
ctype *typeStripPtrs(ctype *t);
symbol *typeMemberFirst(ctype *t);
symbol *typeMemberNext(ctype *t);
void typeMemberEnd(ctype *t);
symbol *typeMemberAt(ctype *t, uint32_t i);    // none past the end
uint32_t typeMemberCount(const ctype *t);
bool typeSameTag(const ctype *t1, const ctype *t2);
// Null for a text that starts with none of the accepted characters (1097).
ctype *typeFromString(const char *text);
uint32_t get_qual(char letter);
ctype *typeFindBasic(uint32_t size, uint32_t arith);
uint32_t basicAlignForSize(uint32_t size);
uint32_t intSizeForValue(uint32_t v);
bool typeEqual(ctype *t1, ctype *t2);
bool typeParamsEqual(ctype *f1, ctype *f2);
bool typePtrSameQual(ctype *t1, ctype *t2);
// Whether a pointer to t1 may be converted to a pointer to t2; records copy
// arcs between the pointer members of compatible structs.
bool typePtrCompatible(ctype *t1, ctype *t2);
// Warns 1264 on an incompatible pair while the check is switched on and the
// pointer graph is not complete; false when it warned.
bool typeCheckPtrConv(ctype *t1, ctype *t2);
ctype *typeCommonIntegral(ctype *t1, ctype *t2);
uint32_t tagHash(const void *tag);
int tagCompare(const void *tag1, const void *tag2);
bool typeLayout(ctype *t);
uint32_t typeMeanMemberSize(ctype *t);
bool typeHasFtnPtr(ctype *t);
ctype *typeFtnPtrTarget(ctype *t);

#ifdef CG_ZIM18
// Sizes the high-end target gives new pointer types: pointers to functions
// and data pointers before they are classified.
unsigned code_ptrSize(void);
unsigned fptr_size18(void);
#endif

// Writes the qualifier picture of a symbol's type to standard error.
void symQualDump(const symbol *sym);

// Interned basic types by row, set by symInit (the tables of the build).
void typeInitBasics(void);

#endif
