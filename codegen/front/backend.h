// What the pass driver, the reader and the tree modules need of the
// instruction selection and back end. The back end implements every
// operation declared here, in the program's target files (the high-end build's
// in codegen/cgzim18).
#ifndef WEX_KOR_BACKEND_H
#define WEX_KOR_BACKEND_H

#include <cstdint>
#include <cstdio>

struct vector;
struct bitset;
struct ptrset;
struct symbol;
struct tnode;
struct varspace;
struct memclass;
struct lex_section;
struct ptrnode;
struct switch_info;

typedef bitset *reg_set;
typedef ptrset *ptr_flagset;

// The psect record that symInit fills (name, kind word, flags, identifier).
struct psect_kind;

// A switch strategy row; target_setup appends the seven rows.
struct switch_strategy {
    const char *name;
    uint32_t size_mask;
    uint32_t named_kinds;
    uint8_t fixed_timing;
    uint8_t table_kind;
    int (*estimate)(switch_info *sw);
    int (*emit)(switch_info *sw);
    uint8_t listed;
    uint8_t inlinable;
};

// ---- Start-up, called by main in this order ---------------------------------
void bsr_bitsInit(void);
void popt_parseDebugger(vector *words);   // const char * words of -P
void ptrflags_init(void);
void target_prelude(void);                // sets AUTOSTATIC and the family bits
void emit_finish(void);

// ---- Options handed to the interrupt module ----------------------------------
// The option values: false for a malformed one (the caller reports it).
// --interrupts= takes one digit, a mask of interrupt levels (bit 0 clear).
bool int_addLevels(const char *text);
void int_setIndirCalls(void);
int int_getIndirCalls(void);
uint32_t int_getLevelMask(void);
// A keyword of --undefints=, in any case.
bool int_setUndefHandling(const char *keyword);
// "none", "default" or a hexadecimal base address.
bool int_setIvtBase(const char *text);
void ivt_selectBase(void);
int int_isISR(const symbol *sym);
void int_assignLevel(symbol *fn);
// The number of interrupt levels and the root functions of one (1..number).
unsigned mach_int_numLevels(void);
vector *int_levelFuncs(unsigned level);

// ---- Output -------------------------------------------------------------------
void out_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
extern uint8_t suppress_output;
extern uint8_t psect_reselect;
void psect_select(symbol *sym, psect_kind *ps);
void psect_flushPending(int a, int b);

// ---- Services of the tree, symbol and data modules -----------------------------
// Generates one statement's code and frees the tree.
void gen_statement(tnode *tree);
// Applies the target's rewrite rules to a statement until none applies and
// returns the new root; rewrite_count counts every rewrite made.
tnode *nodeRewrite(tnode *tree);
extern uint32_t rewrite_count;
void regs_init(void);
reg_set rset_ofReg(unsigned reg);
reg_set rset_parse(const char *text);
tnode *relop_swap(tnode *node);
void runtime_noteSym(symbol *sym);
uint32_t size_withPointer(uint32_t size, tnode *node);
unsigned pointSize(const ptrnode *node);
// The pointer-class id of a pointer node (a row of the pointer-class table).
uint32_t pointPtrId(ptrnode *p);
// The register a function returns its value in when that is W (1), else 0.
uint32_t func_retInW(symbol *fn);
// The address of the software frame pointer's register; 0 without one.
uint32_t frameptr_fsr1(void);
unsigned ptr_defaultSize(void);
ptr_flagset flags_new(void);
int longlong_is64(void);
uint64_t fconst_bits(double value, unsigned size);
void enum_setRange(void *enum_type, int64_t smallest, int64_t largest);
uint32_t call_missingArgBytes(tnode *call);
// All ones for a reentrant variadic function whose parameters lie in its frame
// (no stack return size): the base of its parameter offsets.
uint32_t func_reentVariadic(symbol *fn);
int param_isInW(symbol *param, unsigned position);
int sym_isNotBtemp(const symbol *sym);
// The assembly name of a register.
const char *reg_name(uint32_t reg);
uint32_t sym_smallSize(const symbol *sym);
symbol *dummy_targetSym(void *type, void *type2, uint32_t address, int null_flag);
symbol *null_targetSym(void);
// Reports pointer targets outside the memory space a __rom or __ram
// pointer names (once the pointer graph is complete).
void check_romRam(ptrnode *p);
void check_absInit(symbol *sym);
int cmp_dataSyms(const void *a, const void *b);
// The "stackcall" pragma item: its argument, "on" or "off".
void pragma_stackcall(const char *word);

int target_foldsAlways(tnode *node);
int target_foldsFloat(tnode *node);
int target_leftFloatOrBit(tnode *node);
uint32_t target_operandClass(tnode *node);
int target_splitOp(tnode *assign);
void target_setup(void);
void target_declVar(symbol *sym);

// ---- Memory spaces -------------------------------------------------------------
int class_holdsBits(const memclass *cls);
int class_isBankRam(const memclass *cls);
int class_neitherBigRam(const varspace *a, const varspace *b);
vector *glob_spaces(void);
void glob_spaceAdd(varspace *space, varspace *added);
void glob_spaceRemove(varspace *space);
int space_acceptsVar(varspace *space, symbol *sym);
void space_classAttrs(lex_section *sec);
int space_noAttrs(symbol *sym, varspace *space);
int space_targetAdjust(varspace *space, memclass *cls);

// ---- Data and initialisation output --------------------------------------------
void emit_cinitStart(void);
void emit_cinitEnd(void);
void emit_initRam(vector *spaces);
void emit_clearRam(vector *spaces);
void track_forgetAll2(void);
void emit_dataObjects(void);
// The psect of string literals and floating constants of the device family.
psect_kind *strings_psect(void);
void emit_floatConst(unsigned index, const char *value, unsigned size, uint32_t qualifiers);
void emit_retlwString(const unsigned char *bytes, unsigned length);
void emit_padding(unsigned n);
void emit_globalSym(symbol *sym);
void emit_dataSym(symbol *sym);
void emit_constLabel(symbol *sym);
void emit_constLabel2(symbol *sym);
void emit_runtimeFlags(void);

#endif
