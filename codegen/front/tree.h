// Expression trees of the code generator: the node record, the operator
// numbering with its flag table, the node pool, copying, comparison, the
// walker, and the constructors and queries every later stage asks of a node.
#ifndef WEX_KOR_TREE_H
#define WEX_KOR_TREE_H

#include <cstdint>

struct vector;
struct bitset;
struct ptrset;
struct ctype;
struct symbol;
struct ptrnode;

// ---- Operators ----------------------------------------------------------------
// 0..78 are the operator and record-keyword tokens of the intermediate code in
// ascending byte order of their text (the reader binary-searches them);
// 79..95 are operators the code generator makes itself.
enum treeop : uint32_t {
    OP_NONE = 0,      // ""
    NOT = 1,          // "!"
    NE = 2,           // "!="
    SIZEOF = 3,       // "#"
    SIZEOFT = 4,      // "#T"
    CBRANCH = 5,      // "$"
    JUMP = 6,         // "$U"
    JUMPE = 7,        // "$UE"
    MOD = 8,          // "%"
    AND = 9,          // "&"
    ANDAND = 10,      // "&&"
    ADDR = 11,        // "&U"
    CALL = 12,        // "("
    ARGRV = 13,       // "(."
    ARG1 = 14,        // "(1"
    ARG2 = 15,        // "(2"
    ARG3 = 16,        // "(3"
    ARG4 = 17,        // "(4"
    FORCE = 18,       // ")"
    MUL = 19,         // "*"
    STAR = 20,        // "*U"
    PLUS = 21,        // "+"
    INCR = 22,        // "++"
    UPLUS = 23,       // "+U"
    COMMA = 24,       // ","
    MINUS = 25,       // "-"
    DECR = 26,        // "--"
    CONV = 27,        // "->"
    NEG = 28,         // "-U"
    MEMBER = 29,      // "."
    EMPTY = 30,       // ".."
    DIV = 31,         // "/"
    COLON = 32,       // ":"
    CALLASSIGN = 33,  // ":="
    LABEL = 34,       // ":U"
    ENDFUNC = 35,     // ":UE"
    SADDR = 36,       // ":s"
    SEMI = 37,        // ";"
    SEMISEMI = 38,    // ";;" (record keyword)
    LT = 39,          // "<"
    LSHIFT = 40,      // "<<"
    LE = 41,          // "<="
    ASSIGN = 42,      // "="
    ASMOD = 43,       // "=%"
    ASAND = 44,       // "=&"
    ASMUL = 45,       // "=*"
    ASPLUS = 46,      // "=+"
    ASMINUS = 47,     // "=-"
    ASDIV = 48,       // "=/"
    ASLSHIFT = 49,    // "=<<"
    EQ = 50,          // "=="
    ASRSHIFT = 51,    // "=>>"
    ASXOR = 52,       // "=^"
    ASOR = 53,        // "=|"
    GT = 54,          // ">"
    GE = 55,          // ">="
    RSHIFT = 56,      // ">>"
    QUEST = 57,       // "?"
    INITOP = 58,      // "@"
    INASM = 59,       // "[;"
    SWITCH = 60,      // "[\"
    REC_A = 61,       // "[a" ... "[x": record keywords
    REC_C = 62,
    REC_E = 63,
    REC_F = 64,
    REC_I = 65,
    REC_N = 66,
    REC_P = 67,
    REC_S = 68,
    REC_T = 69,
    REC_U = 70,
    REC_V = 71,
    REC_X = 72,
    XOR = 73,         // "^"
    LBRACE = 74,      // "{" (record keyword)
    OR = 75,          // "|"
    OROR = 76,        // "||"
    RBRACE = 77,      // "}" (record keyword)
    COMPL = 78,       // "~"
    RECIP = 79,
    TYPE = 80,
    ID = 81,
    CONST = 82,
    FCONST = 83,
    REG = 84,
    INAREG = 85,
    BITFIELD = 86,
    CALLARGS = 87,
    CALLZAP = 88,
    CALLRESULT = 89,
    SEMIPAREN = 90,   // ";("
    LITERAL = 91,     // "Literal"
    ASLROTATE = 92,   // "<<>="
    ASRROTATE = 93,   // ">><="
    PUSH = 94,        // "Push"
    PUSHSP = 95,      // "Pushsp"
};
enum : uint32_t {
    TREEOP_COUNT = 96,
    TREEOP_TOKENS = 79,    // operators 0..78 are tokens of the intermediate code
};

// Texts of the operators, indexed by treeop (number 0 is "").
extern const char *const treeop_text[TREEOP_COUNT];
// The token operator whose text is exactly the given text (binary search over
// the first TREEOP_TOKENS names), or -1.
int treeopLookup(const char *text);

// ---- Flag words of the operators ------------------------------------------------
enum : uint64_t {
    D_CLASS = 0x3,           // evaluation class
    ARITY = 0xC,
    NULLARY = 0x0,
    UNARY = 0x4,
    BINARY = 0x8,
    RESW = 0xC,              // record keyword: never a node
    DOPTYPE = 0x30,
    DT_LEFT = 0x00,          // typed as the left operand
    DT_INT = 0x10,           // the int type (counts as a constant)
    DT_BOOL = 0x20,          // truth value
    DT_VOID = 0x30,
    D_COMMUT = 0x40,
    D_SHIFT = 0x80,
    D_SEQ = 0x100,           // with D_LOGIC: right operand only on some paths
    D_LOGIC = 0x200,
    D_NARROWEXACT = 0x400,   // exact in a narrower unsigned type
    D_NARROWLOW = 0x800,     // low bytes depend only on the operands' low bytes
    D_ASSOC = 0x2000,
    D_CONTROL = 0x4000,      // control operand is the left operand
    D_SIDEEFF = 0x8000,
    D_BINARITH = 0x10000,
};
extern const uint64_t dopetab[TREEOP_COUNT];

// ---- t_flag bits ------------------------------------------------------------------
enum : uint32_t {
    NF_SIDEEFF = 0x1,        // side-effect cache: has side effects
    NF_VOLATILE = 0x2,       // side-effect cache: touches volatile data
    NF_NOSIDE = 0x8,         // side-effect cache: computed, neither holds
    NF_NEGCONST = 0x40,      // constant produced by negation
    NF_LEFTCALL = 0x80,
    NF_RIGHTCALL = 0x100,
    NF_OVERLAP = 0x200,
    NF_NOOVERLAP = 0x400,
    NF_SELSTATE = 0x1000,
    NODEINUSE = 0x2000,
    NF_RETASSIGN = 0x8000,   // the walker passes control-operand below it
    NF_ARGSORDERED = 0x40000,
    NF_OPORDER = 0x80000,
    NF_NOLINEDIR = 0x100000,
    NF_VALUSED = 0x200000,
    NF_RECURSE = 0x400000,
    NF_NOPROTO = 0x800000,
    NF_ZEROSUBST = 0x1000000,
    NF_CALLASSIGN = 0x2000000,
    NF_REWRITTEN = 0x4000000, // made by a rewrite rule: not turned back into a compound assignment
    NF_EEREAD = 0x10000000,  // an eeprom object read in place
    NF_EEPROM = 0x20000000,  // stored into eeprom
};

enum : uint32_t {
    TNODE_RULES = 9,         // longest rule chain of a node
    TEMPREG = 99,            // first temporary register number
};

// ---- The node ---------------------------------------------------------------------
struct tnode {
    uint32_t t_op;
    uint32_t t_selstate;
    uint32_t t_nrule;
    uint32_t t_flag;
    uint16_t t_rule[TNODE_RULES];
    uint32_t t_reg[TNODE_RULES];
    uint32_t t_ret[TNODE_RULES];
    uint32_t t_scratch[TNODE_RULES];
    bitset *t_clobber;       // registers the statement's code uses
    bitset *t_valregs;       // registers used by the subtrees
    bitset *t_accregs;
    bitset *t_occupied;      // registers the node's value already occupies
    ctype *t_type;           // on the free list: the next free node
    uint64_t t_swkind;       // switch: the requested strategy
    uint64_t t_serial;
    uint32_t t_height;
    int64_t t_val;
    uint64_t t_known;        // tracked device state: known bits ...
    uint64_t t_knownval;     // ... and their values
    const char *t_file;
    uint32_t t_line;
    const char *t_comment;
    vector *t_args;          // CALL, CALLARGS: argument trees (owned)
    symbol *t_funptr;
    ptrnode *t_point;
    uint32_t t_plevel;       // level at which t_point applies
    tnode *t_left;
    tnode *t_right;
    symbol *t_sym;
    double t_fval;
    const char *t_text;      // in-line assembly and Literal text (interned)
    symbol *t_bitmemb;       // BITFIELD: the member symbol
    tnode *t_partner;        // operands of a COLON refer to each other
    uint32_t t_failgoal;     // owned by instruction selection
    uint32_t t_label;        // owned by instruction selection
};

inline uint64_t tnodeArity(const tnode *t) { return dopetab[t->t_op < TREEOP_COUNT ? t->t_op : 0] & ARITY; }
// The operand fields that the operator uses and that are set.
inline bool tnodeHasLeft(const tnode *t)
{
    const uint64_t a = tnodeArity(t);
    return (a == UNARY || a == BINARY) && t->t_left;
}
inline bool tnodeHasRight(const tnode *t) { return tnodeArity(t) == BINARY && t->t_right; }

// ---- Pool, copies, comparison ------------------------------------------------------
// Set whenever a node is allocated or freed and by every rewrite; the loops
// that repeat passes until nothing changes clear and test it.
extern uint8_t treesChanged;

tnode *nodeAlloc(void);
void nodeFree(tnode *node);
void treeFree(tnode *tree);
// Frees a node whose operands were taken: nothing below it goes.
void nodeFreeTaken(tnode *node);
// Frees a CONV node and its TYPE operand; returns the converted operand.
tnode *convDrop(tnode *conv);
void nodePoolRelease(void);
tnode *nodeCopy(const tnode *node);
tnode *treeCopy(const tnode *tree);
bool treeEqual(const tnode *a, const tnode *b);
// Nodes on the free list and the serial counter (tests and the -F dump).
uint32_t nodePoolFreeCount(void);
uint64_t nodeSerialCounter(void);

// ---- Walking -----------------------------------------------------------------------
// Orders: octal digits taken from the lowest up; 4 visits the node, 2 walks
// the argument list and then the right operand, 1 walks the left operand.
enum : uint32_t {
    WALK_POST = 266,    // right, left, node (a ";" walks left before right)
    WALK_LRN = 273,     // left, right, node
    WALK_PRE = 84,      // node, right, left
    WALK_NLR = 140,     // node, left, right
    WALK_RNL = 98,      // right, node, left
};
// Returns the node that takes the visited node's place, or none to end the
// walk of that node (it is then kept as it stood).
typedef tnode *(*tree_visitor)(void *context, tnode *node, uint8_t conditional, uint8_t control, uint8_t used);
typedef bool (*tree_pred)(const tnode *node, void *context);

tnode *treeWalk(uint32_t order, void *context, tnode *tree, tree_visitor visitor, uint8_t conditional,
                uint8_t control, uint8_t used);
tnode *treeFind(tnode *tree, void *context, tree_pred pred);

// ---- Constructors --------------------------------------------------------------------
// The interrupt-level mask of the function being compiled (0 or 1 main line).
extern uint32_t cur_intlevel;
// Set by the whole-program stage while it wants reads of unset locals reported.
extern uint8_t use_diagnostics;

tnode *nodeConst(int64_t value);
// The node turned into a constant of its own type, its operands freed.
tnode *nodeToConst(tnode *node, int64_t value);
tnode *typeNode(ctype *type);
tnode *constOfType(int64_t value, ctype *type);
tnode *nodeId(symbol *sym);
tnode *nodeRegOf(symbol *sym, uint32_t reg);
tnode *replaceByZero(tnode *tree);
void nodeSetLine(const tnode *node);

// ---- Queries -------------------------------------------------------------------------
uint32_t nodeSize(const tnode *node);
uint32_t nodeStride(const tnode *node);
uint64_t nodeMask(const tnode *node);
uint64_t sizeMask(const ctype *type);
uint64_t sizeMaskN(uint32_t bytes);
bool isptr(const tnode *node);
bool nodeIsStruct(const tnode *node);
bool nodeIsZero(const tnode *node);
bool nodeIsNull(const tnode *node);
tnode *stripIdConv(tnode *node);
bool nodeIsConstExpr(const tnode *tree);
uint32_t nodeByteKind(const tnode *tree);
uint32_t nodeSideEffects(tnode *tree);
bool treeSymFlag(const tnode *node, uint64_t mask);
symbol *ptrAssignTarget(const tnode *node);
bool callsNonReentrant(const tnode *node);
tnode *findNonReentrantCall(tnode *tree);
// Sort order of register-loading assignments: negative when a goes first.
int cmpRegAssign(const tnode *a, const tnode *b);
bool nodeRefersToSym(const tnode *node, const symbol *sym);
// The treeFind predicate form (context: the symbol).
bool nodeRefersToSymPred(const tnode *node, void *sym);
// Sets are ptrsets ordered by serial (symSerialCmp, pointNodeCmp).
uint32_t collectTreeSyms(const tnode *tree, ptrset *syms, ptrset *targets);
void addPointerTargets(ptrset *dest, ptrset *pointers);
bool pointSameTargets(ptrnode *a, uint32_t level_a, ptrnode *b, uint32_t level_b);
bool nodeReadableAtSize(const tnode *node, uint32_t n);
uint32_t funcSignature(const symbol *fn);
uint32_t constLog2(uint64_t value, const tnode *node);
bool isOneBit(uint64_t value);
uint32_t levelOfMask(uint32_t mask);
void iterEnd(vector *v);
// Orders symbols by serial number (the comparator of symbol sets).
int symSerialCmp(const void *a, const void *b);

// ---- What the tree module asks of its neighbours ----------------------------------------
// The tree builder's conversion of a tree to the type of type_node.
tnode *treeConv(tnode *tree, tnode *type_node);

#endif
