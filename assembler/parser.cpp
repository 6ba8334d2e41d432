// A hand-written parser for the assembly dialect. It keeps one token of
// look-ahead: a scanner mode is always set before the token it governs is
// read, because the current token is consumed only after the mode changes.
#include "assembler/parser.h"

#include <cmath>
#include <cstring>
#include <strings.h>
#include <vector>

#include "support/alert.h"
#include "assembler/expr.h"
#include "support/fileutils.h"
#include "assembler/input.h"
#include "assembler/lexutil.h"
#include "assembler/macro.h"
#include "support/memory.h"
#include "assembler/ops.h"
#include "assembler/options.h"
#include "assembler/passes.h"
#include "support/set.h"
#include "assembler/sfrs.h"
#include "assembler/stmt.h"
#include "support/stringcache.h"
#include "assembler/sym.h"
#include "support/vector.h"

namespace {

// Keyword tokens of the dialect.
enum : int {
    // The numbers must match what the scanner returns, and they reach further than the scanner:
    // make_stmt stores many of them as op_type, and statement fields such as op_dest and op_access
    // hold T_W, T_F, T_ACCESS or T_BANKED directly.
    T_SUBWF = 258, T_BITOP = 259, T_COND = 260, T_DATA = 262, T_DF = 263, T_MOVF = 265, T_SWAPF = 266,
    T_ROT = 267, T_MOVFF = 268, T_MOVFFL = 269, T_CALLW = 270, T_ADDFSR = 271, T_PUSH = 272, T_LFSR = 273,
    T_BRA = 274, T_BCOND = 275, T_BANKED = 276, T_ACCESS = 277, T_A = 278, T_NONE = 279, T_RCALL = 280,
    T_BTFSC = 281, T_SKIPF = 282, T_LOGF = 283, T_INCF = 284, T_ADDWF = 285, T_MULWF = 286, T_CPFS = 287,
    T_ADDULNK = 288, T_MOVSF = 289, T_MOVSFL = 290, T_MOVSS = 291, T_PUSHL = 292, T_DS = 293, T_DABS = 294,
    T_ELSE = 295, T_ENDIF = 296, T_ENDM = 297, T_END = 298, T_ELSIF = 299, T_EQU = 300, T_EXITM = 301,
    T_EXTRN = 302, T_FILE = 303, T_FNADDR = 304, T_FNARG = 305, T_FNCALL = 306, T_FNCONF = 307,
    T_FNINDIR = 308, T_FNROOT = 309, T_FNSIZE = 310, T_F = 311, T_FNBREAK = 312, T_FNALIGN = 313,
    T_EXPAND = 314, T_IF = 315, T_INCLUDE = 316, T_IRP = 317, T_IRPC = 321, T_LINE = 322, T_LIST = 323,
    T_MESSG = 324, T_GOTO = 325, T_LITOP = 326, T_LOCAL = 327, T_RETURN = 328, T_CALL = 329, T_RETLW = 330,
    T_MOVLW = 331, T_MACRO = 332, T_MISC0 = 333, T_PAGESEL = 336, T_BANKSEL = 337, T_MOVLB = 338,
    T_ORG = 339, T_PAGELENGTH = 340, T_PAGEWIDTH = 341, T_PSECT = 343, T_PUBLIC = 345, T_REPT = 346,
    T_SET = 348, T_SIGNAT = 349, T_SUBTITLE = 351, T_TITLE = 352, T_W = 353, T_CALLSTACK = 357,
    T_PROCESSOR = 359, T_MOVWF = 360, T_CLRF = 361, T_TRAP = 362, T_TRET = 363, T_DEBUG = 364,
    T_SETCNT = 365, T_GLOBAL = 366, T_RADIX = 368, T_RADIXWORD = 369, T_TBL = 380, T_TBLX = 382,
    T_OPT = 385, T_ASMOPT_ONOFF = 386, T_ASMOPT_PUSHPOP = 387, T_ASMOPT = 390, T_AO_ON = 391,
    T_AO_OFF = 392, T_AO_PUSH = 393, T_AO_POP = 394, T_ALIGN = 395, T_BADRAM = 396, T_MAXRAM = 397,
    T_LO_C = 371, T_LO_T = 372, T_LO_R = 373, T_LO_N = 374, T_LO_X = 375, T_LO_P = 376, T_LO_ON = 377,
    T_LO_OFF = 378,
    T_PF_RELOC = 423, T_PF_SIZE = 424, T_PF_CLASS = 425, T_PF_SPACE = 426, T_PF_DELTA = 427,
    T_PF_WITH = 428, T_PF_LIMIT = 429, T_PF_INLINE = 430, T_PF_KEEP = 431, T_PF_NOEXEC = 432,
    T_PF_OPTIM = 433, T_PF_PA = 434, T_PF_JUMP = 435, T_PF_PEEP = 436, T_PF_REMOVE = 437,
    T_PF_LOWDATA = 438, T_PF_GROUP = 439, T_PF_MINVQM = 440, T_PF_CODECOV = 441,
};

// Thrown by fail() from any depth and caught in yyparse, which drops the unfinished statement,
// reports, and goes on with the next line. It carries no data because the message is the same for
// each syntax error.
struct syntax_error {};

// The whole state of one run lives here, so parser_reset can start afresh by assigning a new
// object. A field added here needs a default that is right for the start of a run.
struct parser_state {
    // The look-ahead token, read but not yet consumed. Zero or less means the end of the input.
    int tok = 0;
    lex_value val{};
    asm_sym *psect = nullptr;
    asm_stmt *current = nullptr;
    // Flags ORed into op_flags of each statement as it is made. The optimiser switches set and
    // clear SF_NOOPT here, so a change affects later statements and leaves earlier ones alone.
    uint32_t run_flags = 0;
    std::vector<uint32_t> asmopt_stack;
    uint32_t depth = 0;
    // Set by "line #" and cleared by "line n". While it is set, make_stmt moves the recorded line
    // along with the physical one.
    bool line_follow = false;
    // Set once an END line has parsed well. The next line that holds more than a comment is then a
    // syntax error.
    bool after_end = false;
    bool made_stmt = false;       // a statement was made on this line
    bool note_warned = false;
    int nesting = 0;
    asm_stmt *mark = nullptr;     // last statement before the one being parsed
    asm_parse_info info{};
};
parser_state P;

// The value is copied out of the scanner and replaced by the next call, so a handler that needs a
// token's number, text or symbol later must save it before advancing.
void advance()
{
    P.tok = yylex();
    P.val = *lex_token_value();
}

[[noreturn]] void fail() { throw syntax_error{}; }

// Checks the current token and then reads the next one, so the scanner mode that suits the token
// after tok has to be set before the call.
void expect(int tok)
{
    if (P.tok != tok)
        fail();
    advance();
}

// A comment counts as the end, because finish_statement decides afterwards where its text goes.
bool at_end_of_statement() { return P.tok == TOK_EOL || P.tok == TOK_COMMENT || P.tok <= 0; }

// Appends a statement to the current psect. The record's tail is a sentinel, so tail.op_prev is
// the last real statement and inserting after it keeps source order. It also becomes P.current, to
// which a comment at the end of the line is attached.
asm_stmt *make_stmt(uint32_t type)
{
    // This comes before new_stmt so that the recorded line is already up to date when the
    // statement is created.
    if (P.line_follow)
        input_set_recorded_line(input_physical_line());
    asm_stmt *s = new_stmt();
    asm_psect *p = psect_record(P.psect);
    insert_stmt_after(p->tail.op_prev, s);
    s->op_type = type;
    s->op_flags |= P.run_flags;
    s->op_depth = P.depth;
    P.current = s;
    P.made_stmt = true;
    return s;
}

// ---------------------------------------------------------------- expressions

void parse_expr(asm_value *v);
void parse_expr_rest(asm_value *v);

// Gives the bit pattern of the value as a single-precision number, for instance 0x3F800000 for
// 1.0. memcpy reads the bits without breaking the aliasing rules.
uint32_t float_bits(double d)
{
    float f = (float)d;
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Operand nesting is bounded so that a pathological line cannot exhaust the
// stack of this recursive parser.
constexpr int MAX_NESTING = 2000;
// Kept apart from syntax_error so that yyparse can report deep nesting with its own message.
struct memory_exhausted {};

// Counts the parse_term calls that are active at once. If the constructor throws, its own
// destructor does not run, so the count stays one too high; yyparse sets it back to 0 when it
// catches the exception.
struct nesting_guard {
    nesting_guard()
    {
        if (++P.nesting > MAX_NESTING)
            throw memory_exhausted{};
    }
    ~nesting_guard() { --P.nesting; }
};

// Parses one operand with its prefixes into v. Prefix operators call parse_term and not
// parse_expr, so they bind tighter than any binary operator: in "-2+3" the 2 is negated first and
// the result is 1. Parentheses go back to parse_expr.
void parse_term(asm_value *v)
{
    nesting_guard guard;
    int tok = P.tok;
    switch (tok) {
    case TOK_NOTOP:
    case TOK_FUNC: {
        int op = (int)P.val.number;
        advance();
        parse_term(v);
        make_expr_op(op, v);
        return;
    }
    case TOK_MINUS:
        advance();
        // A float has to be negated before it becomes a bit pattern. For -1.0 this gives
        // 0xBF800000, while negating the integer 0x3F800000 would give 0xC0800000 in the low 32
        // bits, which is -4.0.
        if (P.tok == TOK_FLOAT) {
            *v = value_const(float_bits(-P.val.real));
            advance();
            return;
        }
        parse_term(v);
        make_expr_op(EOP_SUB, v);
        return;
    case TOK_PLUS:
        advance();
        parse_term(v);
        return;
    case T_ACCESS:
    case T_BANKED:
        advance();
        expect(TOK_COLON);
        parse_term(v);
        // The flag is set after the inner term has been parsed, because parse_term overwrites the
        // whole value. The banked prefix is accepted but leaves no mark.
        if (tok == T_ACCESS)
            v->v_flags |= VF_ACCESS;
        return;
    case TOK_LPAREN:
        advance();
        parse_expr(v);
        expect(TOK_RPAREN);
        return;
    case TOK_INT:
        *v = value_const((int64_t)P.val.number);
        advance();
        return;
    case TOK_FLOAT:
        *v = value_const(float_bits(P.val.real));
        advance();
        return;
    case TOK_DEFINED:
        advance();
        if (P.tok != TOK_STRING)
            fail();
        *v = asm_value{};
        v->v_rtype = VK_DEFINED;
        v->v_str = P.val.text;
        advance();
        return;
    case TOK_DOLLAR:
        *v = asm_value{};
        v->v_rtype = VK_HERE;
        // An address within a common psect is marked as access-bank, just as if it had been
        // written with the access prefix.
        if (P.psect && (P.psect->flags & SYM_COMMON))
            v->v_flags |= VF_ACCESS;
        advance();
        return;
    case TOK_NAME: {
        asm_sym *s = P.val.sym;
        // Each mention counts as a use. A name given by equ or set is replaced by a copy of its
        // value at this moment, so a later "set" does not change expressions already parsed; other
        // names stay as symbol references.
        ++s->refcount;
        if (s->flags & (SYM_EQU | SYM_DEFABS))
            copyexpr(v, &s->value);
        else
            *v = value_symbol(s);
        advance();
        return;
    }
    case TOK_FWDREF:
    case TOK_BACKREF:
        *v = asm_value{};
        // The reference is not resolved here: only its direction and its number are recorded in
        // the value.
        v->v_rtype = tok == TOK_FWDREF ? VK_FWDREF : VK_BACKREF;
        v->v_offs = (int64_t)P.val.number;
        advance();
        return;
    case TOK_STRING: {
        // Text used as a number stands for its first character. Any length other than one is
        // reported, and the first byte is used all the same. The signed char cast makes bytes from
        // 0x80 up negative, so 0xFF becomes -1.
        const char *t = P.val.text ? P.val.text : "";
        if (std::strlen(t) != 1)
            alert_msg(875);
        *v = value_const((signed char)t[0]);
        advance();
        return;
    }
    default:
        fail();
    }
}

// Maps the current token to an operator code, with 0 meaning that no binary operator follows.
// Token classes that cover several operators carry the code in the token's number, so the number
// must be read before the token is consumed.
int binary_op(int tok, uint64_t number)
{
    switch (tok) {
    case TOK_EQUALS: return EOP_EQ;
    case TOK_PLUS: return EOP_ADD;
    case TOK_MINUS: return EOP_SUB;
    case TOK_STAR: return EOP_MUL;
    case TOK_MULOP:
    case TOK_ANDOP:
    case TOK_OROP:
    case TOK_RELOP:
    case TOK_SHIFTOP: return (int)number;
    default: return 0;
    }
}

// Applies binary operators strictly from left to right with no precedence among them: "2+3*4"
// first folds to 5 and then to 20. Grouping needs parentheses. The loop stops at the first token
// that is no operator and leaves it for the caller.
void parse_expr_rest(asm_value *v)
{
    for (;;) {
        int tok = P.tok;
        int op = binary_op(tok, P.val.number);
        if (!op)
            return;
        advance();
        asm_value r;
        parse_term(&r);
        // The access mark of the right operand passes to the result for operators other than "=",
        // "-" and "*", and only if that operand is not a constant. It is taken from r before the
        // fold, which is handed r by pointer.
        uint8_t mark = r.v_flags & VF_ACCESS;
        bool carries = tok != TOK_EQUALS && tok != TOK_MINUS && tok != TOK_STAR;
        fold_expr(op, v, &r);
        if (carries && !value_is_const(&r))
            v->v_flags |= mark;
    }
}

void parse_expr(asm_value *v)
{
    parse_term(v);
    parse_expr_rest(v);
}

bool plain_nonneg(const asm_value *v) { return value_is_const(v) && v->v_offs >= 0; }

// Accepts text with or without parentheses around it. Callers store the returned pointer itself in
// statements and in P.info, so the text must live as long as they do.
const char *parse_text_arg()
{
    bool paren = P.tok == TOK_LPAREN;
    if (paren)
        advance();
    if (P.tok != TOK_STRING)
        fail();
    const char *t = P.val.text;
    advance();
    if (paren)
        expect(TOK_RPAREN);
    return t;
}

// Takes a single number token. A minus sign is a token of its own, so a signed number fails here,
// and an operator after the number is left to the caller.
uint64_t parse_int()
{
    if (P.tok != TOK_INT)
        fail();
    uint64_t n = P.val.number;
    advance();
    return n;
}

// The symbol has already been looked up by the scanner, in the namespace that was selected when
// the token was read. Changing the symbol mode just before this call affects the token after the
// name.
asm_sym *parse_name()
{
    if (P.tok != TOK_NAME)
        fail();
    asm_sym *s = P.val.sym;
    advance();
    return s;
}

// ---------------------------------------------------------------- operands

void need_xinst()
{
    if (!asm_opt.xinst)
        alert_msg(2064);
}

// What followed a file operand. The defaults describe an instruction with nothing written: the
// destination is the file register, and T_NONE leaves the choice of bank to check_bank_operand.
struct file_opts {
    uint32_t dest = T_F;
    uint32_t access = T_NONE;
    int count = 0;
    int first_word = 0;           // the first operand as written, for movwf
    // Stays -1 unless the first option was a number, so a written 0 can be told from no number at
    // all.
    int64_t first_number = -1;
};

// 0 selects the access bank and 1 the banked form. Any other number is reported and then treated
// like 1.
uint32_t access_number(uint64_t n)
{
    if (n == 0)
        return T_ACCESS;
    if (n != 1)
        alert_msg(876);
    return T_BANKED;
}

uint32_t dest_number(uint64_t n)
{
    if (n == 0)
        return T_W;
    if (n != 1)
        alert_msg(876);
    return T_F;
}

// Reads at most two options. Words are recognised in either place, but a number goes by its
// position: in "x,0,1" the 0 selects W and the 1 selects the banked form. A third comma is left
// over and makes finish_statement fail.
void parse_file_opts(file_opts *o)
{
    for (int i = 0; i < 2 && P.tok == TOK_COMMA; ++i) {
        advance();
        ++o->count;
        if (i == 0)
            o->first_word = P.tok;
        switch (P.tok) {
        case T_W:
        case T_F: o->dest = (uint32_t)P.tok; break;
        case T_BANKED: o->access = T_BANKED; break;
        case T_A:
        case T_ACCESS: o->access = T_ACCESS; break;
        case TOK_INT:
            if (i == 0) {
                o->first_number = (int64_t)P.val.number;
                o->dest = dest_number(P.val.number);
            } else {
                o->access = access_number(P.val.number);
            }
            break;
        default: fail();
        }
        advance();
    }
}

// For instructions without a destination, where the one option can only be the access choice.
// T_NONE says that nothing was written.
uint32_t parse_access_opt()
{
    if (P.tok != TOK_COMMA)
        return T_NONE;
    advance();
    uint32_t a;
    switch (P.tok) {
    case T_BANKED: a = T_BANKED; break;
    case T_A:
    case T_ACCESS: a = T_ACCESS; break;
    case TOK_INT: a = access_number(P.val.number); break;
    default: fail();
    }
    advance();
    return a;
}

void set_operand(asm_operand *o, uint32_t mode, const asm_value &v)
{
    o->mode = mode;
    o->value = v;
}

// Settles the access choice and stores it both in the operand and in the statement, so that the
// two agree. The value should be in its final folded form by now, because a constant address helps
// to decide.
void set_access(asm_stmt *s, const asm_value &v, uint32_t written)
{
    uint32_t a = check_bank_operand(&v, written);
    s->op_arg1.access = a;
    s->op_access = a;
}

// "[" k "]"; the opening bracket is the current token.
void parse_indexed(asm_stmt *s)
{
    advance();
    asm_value k;
    parse_expr(&k);
    expect(TOK_RBRACK);
    set_operand(&s->op_arg1, AM_FILE, k);
    s->op_arg1.access = T_ACCESS;
    s->op_access = T_ACCESS;
    s->op_flags |= SF_INDEXED;
}

// Handles "f,d,a" operands. The indexed form has no access option, so it takes one destination at
// most. With evaluate false the operand is stored as parse_expr left it, and set_access then sees
// a constant only if parsing has already folded one.
void byte_with_dest(int tok, uint16_t code, bool evaluate)
{
    asm_stmt *s = make_stmt((uint32_t)tok);
    s->op_code = code;
    if (P.tok == TOK_LBRACK) {
        need_xinst();
        parse_indexed(s);
        s->op_dest = T_F;
        if (P.tok == TOK_COMMA) {
            advance();
            if (P.tok == T_W || P.tok == T_F)
                s->op_dest = (uint32_t)P.tok;
            else if (P.tok == TOK_INT)
                s->op_dest = dest_number(P.val.number);
            else
                fail();
            advance();
        }
        return;
    }
    asm_value f;
    parse_expr(&f);
    if (evaluate)
        eval_expr(&f);
    file_opts o;
    parse_file_opts(&o);
    set_operand(&s->op_arg1, AM_FILE, f);
    s->op_dest = o.dest;
    set_access(s, f, o.access);
}

// movwf has no destination of its own, so an option after its operand needs interpreting, and
// no_trans decides how.
void movwf_form(uint16_t code)
{
    asm_stmt *s = make_stmt(T_MOVWF);
    s->op_code = code;
    if (P.tok == TOK_LBRACK) {
        parse_indexed(s);
        return;
    }
    asm_value f;
    parse_expr(&f);
    eval_expr(&f);
    file_opts o;
    parse_file_opts(&o);
    set_operand(&s->op_arg1, AM_FILE, f);
    s->op_dest = o.dest;
    // With a single option the destination parsed by parse_file_opts is reinterpreted: "movwf x,0"
    // becomes access bank and "movwf x,1" banked, both with the file register as destination. An
    // access word that was written out makes the condition false and is used as it stands.
    if (asm_opt.no_trans && o.access == T_NONE && o.count > 0) {
        // the code generator's "movwf x, 0|1" means the access bit
        uint32_t written = (o.first_word == T_W || o.first_number == 0) ? T_ACCESS : T_BANKED;
        set_access(s, f, written);
        s->op_dest = T_F;
        return;
    }
    set_access(s, f, o.access);
    // When this point is reached with W as the destination, the statement is retyped as T_MOVF
    // with base code 0x5000; op_dest keeps T_W.
    if (o.dest == T_W) {
        s->op_type = T_MOVF;
        s->op_code = 0x5000;
    }
}

// The destination is fixed by the caller: T_F for the multiply and compare group, 0 for clrf. The
// only option that may follow the operand is the access choice.
void no_dest_form(int tok, uint16_t code, bool evaluate, uint32_t dest)
{
    asm_stmt *s = make_stmt((uint32_t)tok);
    s->op_code = code;
    if (P.tok == TOK_LBRACK) {
        need_xinst();
        parse_indexed(s);
        return;
    }
    asm_value f;
    parse_expr(&f);
    if (evaluate)
        eval_expr(&f);
    uint32_t a = parse_access_opt();
    set_operand(&s->op_arg1, AM_FILE, f);
    s->op_dest = dest;
    set_access(s, f, a);
}

void bit_form(int tok, uint16_t code)
{
    asm_stmt *s = make_stmt((uint32_t)tok);
    s->op_code = code;
    asm_value b;
    if (P.tok == TOK_LBRACK) {
        need_xinst();
        parse_indexed(s);
        expect(TOK_COMMA);
        parse_expr(&b);
        set_operand(&s->op_arg2, AM_BIT, b);
        return;
    }
    asm_value f;
    parse_expr(&f);
    set_operand(&s->op_arg1, AM_FILE, f);
    expect(TOK_COMMA);
    // One token of look-ahead cannot tell the two uses of the word apart, so it is consumed first
    // and the token after it decides. A colon makes it a prefix of the bit number, a comma makes
    // it the access choice.
    if (P.tok == T_ACCESS || P.tok == T_BANKED) {
        // either the access word before the bit, or "c:"/"b:" opening the bit
        int word = P.tok;
        advance();
        if (P.tok == TOK_COLON) {
            advance();
            // The prefix has been consumed here and not in parse_term, so the expression is put
            // together by hand: first term, access mark, then the remaining operators. Without
            // parse_expr_rest, "c:n+1" would stop after n.
            parse_term(&b);
            if (word == T_ACCESS)
                b.v_flags |= VF_ACCESS;
            parse_expr_rest(&b);
        } else {
            expect(TOK_COMMA);
            parse_expr(&b);
            uint32_t a = word == T_ACCESS ? (uint32_t)T_ACCESS : 0u;
            s->op_arg1.access = a;
            s->op_access = a;
            set_operand(&s->op_arg2, AM_BIT, b);
            return;
        }
    } else {
        parse_expr(&b);
    }
    set_operand(&s->op_arg2, AM_BIT, b);
    set_access(s, f, parse_access_opt());
}

// Both addresses are evaluated before they are stored. The access words accepted between and after
// them are checked as syntax only and leave nothing in the statement.
void movff_form(int tok, uint16_t code)
{
    asm_stmt *s = make_stmt((uint32_t)tok);
    s->op_code = code;
    asm_value a, b;
    parse_expr(&a);
    eval_expr(&a);
    expect(TOK_COMMA);
    if (P.tok == T_ACCESS && tok == T_MOVFF) {
        advance();
        expect(TOK_COMMA);
    }
    parse_expr(&b);
    eval_expr(&b);
    if (P.tok == TOK_COMMA) {
        advance();
        if (P.tok != T_ACCESS && P.tok != T_A)
            fail();
        advance();
    }
    set_operand(&s->op_arg1, AM_FILE, a);
    set_operand(&s->op_arg2, AM_FILE, b);
}

// The operand is stored without evaluation, so labels defined further down can still be used in
// it.
void one_operand(int tok, uint16_t code, uint32_t mode)
{
    asm_stmt *s = make_stmt((uint32_t)tok);
    s->op_code = code;
    asm_value k;
    parse_expr(&k);
    set_operand(&s->op_arg1, mode, k);
}

// The optional second operand selects the fast form, bit 0x0100 of the first word. "f" and 1 set
// it, 0 leaves it clear, and another number is reported and leaves it clear as well.
void call_form(uint16_t code)
{
    asm_stmt *s = make_stmt(T_CALL);
    s->op_code = code;
    asm_value k;
    parse_expr(&k);
    set_operand(&s->op_arg1, AM_ADDRESS, k);
    if (P.tok != TOK_COMMA)
        return;
    advance();
    if (P.tok == T_F) {
        s->op_code |= 0x0100;
    } else if (P.tok == TOK_INT) {
        if (P.val.number == 1)
            s->op_code |= 0x0100;
        else if (P.val.number != 0)
            alert_msg(876);
    } else {
        fail();
    }
    advance();
}

// Like call_form, but the fast bit is bit 0, and any token other than "f" or a number is left for
// finish_statement to judge.
void return_form(uint16_t code)
{
    asm_stmt *s = make_stmt(T_RETURN);
    s->op_code = code;
    if (P.tok == T_F) {
        s->op_code |= 1;
        advance();
    } else if (P.tok == TOK_INT) {
        if (P.val.number == 1)
            s->op_code |= 1;
        else if (P.val.number != 0)
            alert_msg(876);
        advance();
    }
}

// msg is the number reported for an FSR operand that is not a constant from 0 to 3; the FSR number
// then stays 0. Only lfsr gets it merged into the code: FSR 2 adds 0x20. For the other forms it is
// found in the first operand alone.
void fsr_form(int tok, uint16_t code, unsigned msg)
{
    if (tok == T_ADDFSR && asm_opt.xinst) {
        // the extended set always has these
    } else {
        check_insn_for_chip();
    }
    asm_stmt *s = make_stmt((uint32_t)tok);
    asm_value n, k;
    parse_expr(&n);
    expect(TOK_COMMA);
    parse_expr(&k);
    eval_expr(&n);
    uint64_t fsr = 0;
    if (!value_is_const(&n) || n.v_offs < 0 || n.v_offs > 3)
        alert_msg(msg);
    else
        fsr = (uint64_t)n.v_offs;
    s->op_code = tok == T_LFSR ? (uint16_t)(code | (fsr << 4)) : code;
    set_operand(&s->op_arg1, AM_LITERAL, n);
    set_operand(&s->op_arg2, AM_LITERAL, k);
}

// The two low bits of the code select the pointer change: "*" is 0, "*+" is 1, "*-" is 2 and "+*"
// is 3. A base code of 0x0008 with "*-" gives 0x000A.
void table_form(uint16_t code)
{
    asm_stmt *s = make_stmt(T_TBL);
    uint16_t mode = 0;
    if (P.tok == TOK_STAR) {
        advance();
        if (P.tok == TOK_PLUS) {
            mode = 1;
            advance();
        } else if (P.tok == TOK_MINUS) {
            mode = 2;
            advance();
        }
    } else if (P.tok == TOK_PLUS) {
        advance();
        expect(TOK_STAR);
        mode = 3;
    }
    s->op_code = (uint16_t)(code | mode);
}

// The first operand is always in brackets. The second is bracketed only for T_MOVSS, and there the
// brackets are required.
void movsf_form(int tok, uint16_t code)
{
    need_xinst();
    asm_stmt *s = make_stmt((uint32_t)tok);
    s->op_code = code;
    asm_value a, b;
    expect(TOK_LBRACK);
    parse_expr(&a);
    expect(TOK_RBRACK);
    expect(TOK_COMMA);
    bool second_indexed = tok == T_MOVSS;
    if (second_indexed)
        expect(TOK_LBRACK);
    parse_expr(&b);
    if (second_indexed)
        expect(TOK_RBRACK);
    set_operand(&s->op_arg1, AM_FILE, a);
    set_operand(&s->op_arg2, AM_FILE, b);
}

// Returns false before anything is consumed when tok starts no instruction, so that
// parse_directive can look at the same token. tok and code arrive as arguments because advance()
// overwrites the token they came from.
bool parse_instruction(int tok, uint16_t code)
{
    switch (tok) {
    case T_SUBWF: case T_MOVF: case T_SWAPF: case T_ROT: case T_LOGF: case T_INCF: case T_ADDWF:
        check_insn_for_chip(), advance(), byte_with_dest(tok, code, true);
        return true;
    case T_SKIPF:
        check_insn_for_chip(), advance(), byte_with_dest(tok, code, false);
        return true;
    case T_MOVWF:
        check_insn_for_chip(), advance(), movwf_form(code);
        return true;
    case T_MULWF: case T_CPFS:
        check_insn_for_chip(), advance(), no_dest_form(tok, code, true, T_F);
        return true;
    case T_CLRF:
        check_insn_for_chip(), advance(), no_dest_form(tok, code, false, 0);
        return true;
    case T_BITOP: case T_BTFSC:
        check_insn_for_chip(), advance(), bit_form(tok, code);
        return true;
    case T_MOVFF: case T_MOVFFL:
        check_insn_for_chip(), advance(), movff_form(tok, code);
        return true;
    case T_GOTO: case T_BRA: case T_RCALL: case T_BCOND:
        check_insn_for_chip(), advance(), one_operand(tok, code, AM_ADDRESS);
        return true;
    case T_CALL:
        check_insn_for_chip(), advance(), call_form(code);
        return true;
    case T_RETURN:
        check_insn_for_chip(), advance(), return_form(code);
        return true;
    case T_BANKSEL:
        advance(), one_operand(tok, code, AM_FILE);
        return true;
    // The operand is parsed for its syntax and its symbol use counts and is then dropped; no
    // statement is made.
    case T_PAGESEL: {
        advance();
        asm_value k;
        parse_expr(&k);
        return true;
    }
    case T_LFSR:
        advance(), fsr_form(tok, code, 1225);
        return true;
    case T_ADDFSR:
        advance(), fsr_form(tok, code, 1495);
        return true;
    case T_MOVLW: case T_MOVLB: case T_LITOP: case T_RETLW: case T_SETCNT:
        check_insn_for_chip(), advance(), one_operand(tok, code, AM_LITERAL);
        return true;
    case T_ADDULNK: case T_PUSHL:
        check_insn_for_chip(), need_xinst(), advance(), one_operand(tok, code, AM_LITERAL);
        return true;
    case T_TBL:
        check_insn_for_chip(), advance(), table_form(code);
        return true;
    case T_TBLX:
        check_insn_for_chip(), advance(), make_stmt(T_TBL)->op_code = code;
        return true;
    case T_MOVSF: case T_MOVSFL: case T_MOVSS:
        check_insn_for_chip(), advance(), movsf_form(tok, code);
        return true;
    case T_MISC0: {
        check_insn_for_chip();
        advance();
        uint16_t c = code;
        // Both 0xF000 and 0 execute as a nop on this instruction set. In no_trans mode the zero
        // form is stored.
        if (asm_opt.no_trans && code == 0xF000)
            c = 0;
        make_stmt(T_MISC0)->op_code = c;
        return true;
    }
    case T_PUSH: case T_CALLW: case T_TRAP: case T_TRET: case T_DEBUG:
        check_insn_for_chip(), advance(), make_stmt((uint32_t)tok)->op_code = code;
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------- directives

void define_label(asm_sym *s)
{
    asm_stmt *st = make_stmt(TOK_NAME);
    st->op_label = s;
    if (s->def_stmt || (s->flags & SYM_EQU))
        alert_msg(845, s->name);
    ++s->refcount;
    s->def_stmt = st;
    s->psect = P.psect;
    if (s->flags & SYM_EXTERN)
        alert_msg(848);
    s->flags &= ~(uint64_t)(SYM_UNDEFINED | SYM_EXTERN);
    s->value = asm_value{};
    s->value.v_rtype = VK_PSECT;
    s->value.v_ref = P.psect;
}

void equ_or_set(asm_sym *s, bool is_equ)
{
    asm_value v;
    // The value is parsed before the symbol is touched, so "n set n+1" still sees the old n: with
    // n at 2 the new value is 3.
    parse_expr(&v);
    // Repeating an equ with an equal value is accepted, while a different one is reported. Copies
    // are compared so that the comparison cannot alter the stored values. "set" may change its
    // symbol freely.
    if (is_equ && !(s->flags & SYM_UNDEFINED)) {
        asm_value old, now;
        copyexpr(&old, &s->value);
        copyexpr(&now, &v);
        if (!expr_equal(&old, &now))
            alert_msg(845, s->name);
    }
    copyexpr(&s->value, &v);
    s->flags &= ~(uint64_t)SYM_UNDEFINED;
    s->flags |= is_equ ? SYM_EQU : SYM_DEFABS;
    asm_stmt *st = make_stmt(is_equ ? T_EQU : T_SET);
    st->op_label = s;
    st->op_arg1.value = value_symbol(s);
    st->op_arg2.value = v;
}

// Applies one linkage directive to a comma-separated list of names. An access prefix before a name
// is read and ignored.
void symbol_list(int tok)
{
    for (;;) {
        if (P.tok == T_ACCESS) {
            advance();
            expect(TOK_COLON);
        }
        asm_sym *s = parse_name();
        switch (tok) {
        case T_EXTRN:
            if (!(s->flags & SYM_UNDEFINED))
                alert_msg(862);
            s->flags |= SYM_GLOBAL | SYM_EXTERN;
            break;
        case T_GLOBAL: s->flags |= SYM_GLOBAL; break;
        case T_LOCAL: s->flags |= SYM_LOCAL; break;
        case T_PUBLIC:
            if (s->flags & SYM_EXTERN)
                alert_msg(863);
            s->flags |= SYM_GLOBAL;
            break;
        default: break;
        }
        // A declared name gets a large fixed count instead of one more use, whatever was counted
        // before.
        s->refcount = 32767;
        if (P.tok != TOK_COMMA)
            return;
        advance();
    }
}

// Ordering by serial number and not by address keeps the order of a set the same from run to run.
int by_serial(const void *a, const void *b)
{
    uint32_t x = static_cast<const asm_sym *>(a)->serial, y = static_cast<const asm_sym *>(b)->serial;
    return x < y ? -1 : x > y;
}

// Signature numbers are numbers, not symbols: they sort by value.
int by_number(const void *a, const void *b)
{
    uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return x < y ? -1 : x > y;
}

// Creates the set on first use. cmp matters only at that moment, so each slot has to be used with
// the same comparison throughout: fnindir holds plain numbers and needs by_number, the others hold
// symbols.
set *symbol_set(set **slot, ptrset_cmp_fn cmp = by_serial)
{
    if (!*slot)
        *slot = set_create(cmp);
    return *slot;
}

void fn_pair(int tok)
{
    asm_sym *a = parse_name();
    expect(TOK_COMMA);
    asm_sym *b = parse_name();
    switch (tok) {
    case T_FNCALL: set_add(symbol_set(&a->fncall), (uint64_t)(uintptr_t)b); break;
    case T_FNBREAK: set_add(symbol_set(&a->fnbreak), (uint64_t)(uintptr_t)b); break;
    default: set_add(symbol_set(&a->fnarg), (uint64_t)(uintptr_t)b); break;
    }
}

// Stores a psect field: a first value is taken, an equal one is harmless, a
// different one is reported and the earlier value kept.
// The value after a flag's "=": its names are ordinary symbols (an equate
// gives its number), not psects that a typo would create.
void psect_flag_value(asm_value *v)
{
    // The mode is set before "=" is consumed, because expect() then reads the first token of the
    // value. It returns to psect names only when the value is complete and the token after it has
    // been read.
    lex_set_symbol_mode(LEX_SYM_ORDINARY);
    expect(TOK_EQUALS);
    parse_expr(v);
    lex_set_symbol_mode(LEX_SYM_PSECT);
    eval_expr(v);
}

template <typename F>
void psect_field(F *field, unsigned bad_msg, unsigned redef_msg)
{
    asm_value v;
    psect_flag_value(&v);
    if (!plain_nonneg(&v))
        alert_msg(bad_msg);
    F n = (F)(uint64_t)v.v_offs;
    // Zero stands for "not set yet". After "size=0x100" a second "size=0x100" passes, while
    // "size=0x200" is reported and 0x100 stays.
    if (*field == 0 || *field == n)
        *field = n;
    else
        alert_msg(redef_msg);
}

// "class=" and "with=": the name is read in its own namespace; a psect has
// one of each, a different later one is reported and ignored.
void psect_name_once(asm_sym **slot, unsigned msg, uint32_t name_mode)
{
    // Consuming "=" reads the name under name_mode. The mode then changes back before parse_name
    // consumes that name and reads beyond it.
    lex_set_symbol_mode(name_mode);
    expect(TOK_EQUALS);
    lex_set_symbol_mode(LEX_SYM_PSECT);
    asm_sym *n = parse_name();
    if (*slot && *slot != n)
        alert_msg(msg);
    else
        *slot = n;
}

// Flags add up over all psect directives that name the same psect, so the fields may already hold
// values from an earlier line.
void psect_flags(asm_sym *ps)
{
    asm_psect_part &pp = ps->s_psect;
    while (P.tok == TOK_COMMA) {
        advance();
        int tok = P.tok;
        uint64_t bit = P.val.number;
        switch (tok) {
        case TOK_PSECT_FLAG:
            ps->flags |= bit;
            advance();
            break;
        case T_PF_SIZE: advance(), psect_field(&pp.size, 864, 865); break;
        case T_PF_LIMIT: advance(), psect_field(&pp.limit, 1013, 1014); break;
        case T_PF_RELOC: advance(), psect_field(&pp.reloc, 866, 867); break;
        case T_PF_DELTA: advance(), psect_field(&pp.delta, 868, 869); break;
        case T_PF_SPACE: advance(), psect_field(&pp.p_space, 871, 872); break;
        case T_PF_CLASS: advance(), psect_name_once(&pp.cls, 873, LEX_SYM_CLASS); break;
        case T_PF_WITH: advance(), psect_name_once(&pp.with, 874, LEX_SYM_PSECT); break;
        case T_PF_GROUP: {
            advance();
            asm_value v;
            psect_flag_value(&v);
            if (!value_is_const(&v))
                alert_msg(847);
            // Unlike the fields handled by psect_field, a later group simply replaces an earlier
            // one.
            pp.group = (uint32_t)v.v_offs;
            break;
        }
        case T_PF_INLINE: advance(), pp.inline_attr = 1; break;
        case T_PF_KEEP: advance(), pp.keep = 1; break;
        case T_PF_NOEXEC: advance(), pp.noexec = 1; break;
        case T_PF_LOWDATA: advance(), pp.lowdata = 1; break;
        case T_PF_MINVQM: advance(), pp.optim |= 0x100; break;
        case T_PF_CODECOV: advance(), pp.optim |= 0x200; break;
        case T_PF_OPTIM: {
            advance();
            expect(TOK_EQUALS);
            // Reads optimisation names separated by colons. "inline:pa" sets 0x08 and 0x10, and
            // with the 0x01 added below optim becomes 0x19; inline_attr is then 1, and keep is 1
            // because the remove bit 0x80 is missing.
            for (;;) {
                switch (P.tok) {
                case T_PF_INLINE: pp.optim |= 0x08, advance(); break;
                case T_PF_PA: pp.optim |= 0x10, advance(); break;
                case T_PF_JUMP: pp.optim |= 0x20, advance(); break;
                case T_PF_PEEP: pp.optim |= 0x40, advance(); break;
                case T_PF_REMOVE: pp.optim |= 0x80, advance(); break;
                case T_PF_CODECOV: pp.optim |= 0x200, advance(); break;
                default: break;
                }
                if (P.tok != TOK_COLON)
                    break;
                advance();
            }
            // This bit records that a list was given, which distinguishes an empty list from no
            // list.
            pp.optim |= 0x01;
            pp.inline_attr = (pp.optim & 0x08) != 0;
            pp.keep = (pp.optim & 0x80) == 0;
            break;
        }
        default: fail();
        }
    }
    // A psect that is not local becomes global. That happens on its first directive, so asking for
    // local on a later one finds both flags and is reported.
    if (!(ps->flags & SYM_LOCAL))
        ps->flags |= SYM_GLOBAL;
    else if (ps->flags & SYM_GLOBAL)
        alert_msg(857);
    // A note psect is never executable and takes no part in grouping or optimisation. Settings
    // that say otherwise are cleared each time, but the message comes only once in a run.
    if (ps->flags & SYM_NOTE) {
        pp.noexec = 1;
        if (pp.group || pp.inline_attr || pp.optim || pp.keep) {
            if (!P.note_warned)
                alert_msg(1519);
            P.note_warned = true;
            pp.group = 0;
            pp.inline_attr = 0;
            pp.optim = 0;
            pp.keep = 0;
        }
    }
}

// Makes the named psect current, so that later statements are appended to it. The switch happens
// before the flags are read and is not undone if one of them is a syntax error.
void psect_directive()
{
    lex_set_symbol_mode(LEX_SYM_PSECT);
    advance();
    asm_sym *ps = parse_name();
    if (ps != P.psect) {
        P.psect = ps;
        psect_record(ps);
    }
    // Comment lines that were waiting for an owner go to this psect. Its comment list is created
    // only when there is something to attach.
    if (vector *pending = pending_comments()) {
        if (!ps->s_psect.comments)
            ps->s_psect.comments = VEC_CREATE();
        (void)pending;
        attach_pending_comments(ps->s_psect.comments);
    }
    psect_flags(ps);
    lex_set_symbol_mode(LEX_SYM_ORDINARY);
}

// Builds the list in source order through a pointer to the last link. A node is linked in only
// after its value has parsed, so a syntax error cannot leave a half-filled node in the statement.
// op_code holds the width of an item.
void data_directive(uint16_t width)
{
    asm_stmt *s = make_stmt(T_DATA);
    s->op_code = width;
    asm_data **tail = &s->op_data;
    for (;;) {
        asm_data *d = static_cast<asm_data *>(mem_alloc(sizeof(asm_data)));
        d->next = nullptr;
        parse_expr(&d->value);
        *tail = d;
        tail = &d->next;
        if (P.tok != TOK_COMMA)
            return;
        advance();
    }
}

// The check works on an evaluated copy, while the operand keeps the expression as written. align
// needs at least 1, the others at least 0: "align 0" is reported and stored as 1. For T_DS op_num
// is not set here, and the amount is in the operand only.
void positive_directive(int tok, unsigned msg)
{
    asm_value v;
    parse_expr(&v);
    asm_value e;
    copyexpr(&e, &v);
    eval_expr(&e);
    bool ok = tok == T_ALIGN ? value_is_const(&e) && e.v_offs >= 1 : plain_nonneg(&e);
    if (!ok)
        alert_msg(msg);
    asm_stmt *s = make_stmt((uint32_t)tok);
    // a rejected ORG or ALIGN has no effect
    if (tok != T_DS)
        s->op_num = ok ? (uint64_t)e.v_offs : tok == T_ALIGN ? 1 : 0;
    if (!ok && tok == T_ORG)
        s->op_flags |= SF_SKIPPED;
    if (tok != T_ALIGN)
        set_operand(&s->op_arg1, AM_LITERAL, v);
}

void list_options(bool in_opt)
{
    (void)in_opt;
    for (bool first = true;; first = false) {
        if (!first) {
            if (P.tok != TOK_COMMA)
                return;
            advance();
        }
        int tok = P.tok;
        // Without any option the function returns and consumes nothing, which allows a bare
        // "list". After a comma an option is required.
        if (tok != T_LO_C && tok != T_LO_N && tok != T_LO_T && tok != T_LO_P && tok != T_LO_R && tok != T_LO_X) {
            if (first)
                return;
            fail();
        }
        if (tok == T_LO_P)
            lex_set_mode(LEX_MODE_PROCESSOR);
        advance();
        if (tok == T_LO_P)
            lex_set_mode(LEX_MODE_LIST);
        expect(TOK_EQUALS);
        if (tok == T_LO_P) {
            expect(TOK_PROCNAME);
            continue;
        }
        // A width below 49 or a length below 15 is reported and the previous setting stays.
        if (tok == T_LO_C || tok == T_LO_N) {
            asm_value v;
            parse_expr(&v);
            eval_expr(&v);
            if (!plain_nonneg(&v)) {
                alert_msg(tok == T_LO_C ? 859 : 861);
            } else if (tok == T_LO_C) {
                if (v.v_offs < 49)
                    alert_msg(860);
                else
                    P.info.page_width = (int32_t)v.v_offs;
            } else {
                if (v.v_offs < 15)
                    alert_msg(835);
                else
                    P.info.form_length = (int32_t)v.v_offs;
            }
            continue;
        }
        if (tok == T_LO_T) {
            if (P.tok != T_LO_ON && P.tok != T_LO_OFF)
                fail();
            P.info.truncate = P.tok == T_LO_ON;
            advance();
            continue;
        }
        if (tok == T_LO_R) {
            if (P.tok != T_RADIXWORD)
                fail();
            alert_msg(2069);
            lex_set_radix((unsigned)P.val.number);
            advance();
            continue;
        }
        advance();   // x=on|off: accepted
    }
}

// When the options ask for a full listing, a request to switch it off is ignored.
void set_listing(bool on)
{
    if (on || !asm_opt.list_all)
        input_set_listing_state(on ? 1 : 0);
}

// Titles and subtitles share the statement type T_TITLE; op_code is 1 for a title and 0 for a
// subtitle. P.info keeps the latest of each.
void title_stmt(int tok)
{
    const char *t = parse_text_arg();
    asm_stmt *s = make_stmt(T_TITLE);
    s->op_code = tok == T_TITLE ? 1 : 0;
    s->op_str = t;
    if (tok == T_TITLE)
        P.info.title = t;
    else
        P.info.subtitle = t;
}

void include_stmt()
{
    const char *name = parse_text_arg();
    // the statement is made before the included text is read so that it
    // stands ahead of the file's own statements
    asm_stmt *s = make_stmt(T_INCLUDE);
    s->op_str = name;
    // The line must be complete before the file is opened. With stray text after the name nothing
    // is opened, and the statement just made is removed during error recovery.
    if (!at_end_of_statement())
        fail();
    open_include(name);
}

const char *const OPT_WORDS[] = {"nocond", "cond"};

// Takes one control after another until the line ends. The number and spelling of the control word
// are saved first, since advancing replaces them. Each control except include is reported together
// with its spelling and still carried out.
void opt_controls()
{
    lex_set_mode(LEX_MODE_OPT);
    advance();
    while (!at_end_of_statement()) {
        int tok = P.tok;
        uint64_t sub = P.val.number;
        const char *word = lex_token_text();
        if (tok != T_INCLUDE)
            alert_msg(2068, sc_intern(word));
        switch (tok) {
        case T_COND: advance(), P.info.list_cond = sub != 0; break;
        case T_EXPAND: advance(), P.info.list_expand = sub != 0, input_set_list_expansions(sub != 0); break;
        case T_TITLE: case T_SUBTITLE: advance(), title_stmt(tok); break;
        // include_stmt has already required the end of the line and opened the file, so no further
        // control can follow.
        case T_INCLUDE: advance(), include_stmt(); return;
        case T_LIST:
            set_listing(sub != 0);
            // The mode changes before advance() so that the first option after "list" is read as a
            // list option. It returns to the control mode once list_options has stopped.
            lex_set_mode(LEX_MODE_LIST);
            advance();
            list_options(true);
            lex_set_mode(LEX_MODE_OPT);
            break;
        case T_CALLSTACK: advance(), P.depth = (uint32_t)parse_int(); break;
        case T_PAGELENGTH: advance(), P.info.form_length = (int32_t)parse_int(); break;
        case T_PAGEWIDTH: advance(), P.info.page_width = (int32_t)parse_int(); break;
        case T_ASMOPT_ONOFF:
            if (sub)
                P.run_flags &= ~(uint32_t)SF_NOOPT;
            else
                P.run_flags |= SF_NOOPT;
            advance();
            break;
        case T_ASMOPT_PUSHPOP:
            // Push saves the whole flag word and pop restores it. A pop without a matching push is
            // reported and leaves the flags as they are.
            if (sub) {
                P.asmopt_stack.push_back(P.run_flags);
            } else if (P.asmopt_stack.empty()) {
                alert_msg(1507);
            } else {
                P.run_flags = P.asmopt_stack.back();
                P.asmopt_stack.pop_back();
            }
            advance();
            break;
        default: fail();
        }
    }
    (void)OPT_WORDS;
}

void asmopt_directive()
{
    lex_set_mode(LEX_MODE_ASMOPT);
    advance();
    switch (P.tok) {
    case T_AO_OFF: P.run_flags |= SF_NOOPT; break;
    case T_AO_ON: P.run_flags &= ~(uint32_t)SF_NOOPT; break;
    case T_AO_PUSH: P.asmopt_stack.push_back(P.run_flags); break;
    case T_AO_POP:
        if (P.asmopt_stack.empty()) {
            alert_msg(1507);
        } else {
            P.run_flags = P.asmopt_stack.back();
            P.asmopt_stack.pop_back();
        }
        break;
    default: fail();
    }
    // The mode returns to normal before the keyword is consumed, so that what follows on the line
    // is read as ordinary text.
    lex_set_mode(LEX_MODE_NORMAL);
    advance();
}

// Handles line markers. A bare "#" returns to the physical file and line. A number sets the
// position, and a file name may follow it, with further numbers as flags.
void hash_line()
{
    advance();
    if (at_end_of_statement()) {
        input_set_current_line(input_physical_line());
        input_set_current_file(input_file_name());
        return;
    }
    uint64_t n = parse_int();
    if (P.tok != TOK_STRING) {
        // The marker describes the line after it, so one less is stored: "# 10" records 9 and the
        // next line counts as 10.
        input_set_recorded_line(n - 1);
        input_set_current_line(n - 1);
        return;
    }
    const char *file = P.val.text;
    advance();
    bool flags = false;
    while (P.tok == TOK_INT) {
        flags = true;
        advance();
    }
    size_t len = std::strlen(file);
    // A marker with flags and a name in angle brackets, such as the preprocessor's "<built-in>",
    // names no real file, so the position stays as it was. Testing len first avoids reading before
    // the start of the name.
    if (flags && (file[0] == '<' || (len && file[len - 1] == '>')))
        return;
    input_set_current_line(n - 1);
    input_set_recorded_file(file);
    input_set_current_file(file);
    input_set_recorded_line(input_current_line());
}

// Checks the syntax of the list of numbers and ranges; the values are dropped.
void ranges()
{
    for (;;) {
        parse_int();
        if (P.tok == TOK_MINUS) {
            advance();
            parse_int();
        }
        if (P.tok != TOK_COMMA)
            return;
        advance();
    }
}

// Collects "setting = value" pairs in P.info.config together with their source position. Each pair
// is appended as soon as it is complete, so pairs ahead of a syntax error on the same line are
// kept.
void config_directive()
{
    lex_set_mode(LEX_MODE_CONFIG);
    advance();
    for (;;) {
        if (P.tok != TOK_STRING)
            fail();
        asm_config_item *item = static_cast<asm_config_item *>(mem_alloc(sizeof(asm_config_item)));
        // Clearing the item leaves word null when the value is a number, which is how the two
        // kinds can be told apart.
        std::memset(item, 0, sizeof *item);
        item->setting = P.val.text;
        item->file = input_current_file();
        item->line = input_current_line();
        advance();
        expect(TOK_EQUALS);
        if (P.tok == TOK_STRING)
            item->word = P.val.text;
        else if (P.tok == TOK_INT)
            item->number = P.val.number;
        else
            fail();
        advance();
        if (!P.info.config)
            P.info.config = VEC_CREATE();
        vec_append(P.info.config, item);
        if (P.tok != TOK_COMMA)
            break;
        advance();
    }
    lex_set_mode(LEX_MODE_NORMAL);
}

// Records an absolute data reservation: space, address, size and an optional name.
void dabs_directive()
{
    asm_dabs *d = static_cast<asm_dabs *>(mem_alloc(sizeof(asm_dabs)));
    std::memset(d, 0, sizeof *d);
    d->space = (uint32_t)parse_int();
    expect(TOK_COMMA);
    d->address = parse_int();
    expect(TOK_COMMA);
    d->size = parse_int();
    if (P.tok == TOK_COMMA) {
        advance();
        asm_sym *s = parse_name();
        d->name = s;
        // The name becomes a global constant equal to the address. Naming the same address again
        // is accepted; a different earlier value is reported and then replaced.
        if (!(s->flags & SYM_UNDEFINED) && !(value_is_const(&s->value) && s->value.v_offs == (int64_t)d->address))
            alert_msg(845, s->name);
        s->value = value_const((int64_t)d->address);
        s->flags &= ~(uint64_t)SYM_UNDEFINED;
        s->flags |= SYM_GLOBAL | SYM_DABS;
        ++s->refcount;
    }
    if (!P.info.dabs)
        P.info.dabs = VEC_CREATE();
    vec_append(P.info.dabs, d);
}

// A statement that begins with a keyword; false when the token starts none.
void repetition(int tok);

// Returns false without consuming anything if tok starts no directive. sub is the number that came
// with the keyword; it selects a variant such as on or off, or the width of a data item, and is
// passed in because advance() would lose it.
bool parse_directive(int tok, uint64_t sub)
{
    switch (tok) {
    case T_IF:
    // The condition is evaluated at once and stored. This parser picks no branch: if, elsif, else
    // and endif all become statements, and it skips no lines on their account.
    case T_ELSIF: {
        advance();
        asm_value v;
        parse_expr(&v);
        eval_expr(&v);
        asm_stmt *s = make_stmt((uint32_t)tok);
        set_operand(&s->op_arg1, AM_LITERAL, v);
        return true;
    }
    case T_ELSE:
    case T_ENDIF: advance(), make_stmt((uint32_t)tok); return true;
    case T_EXTRN: case T_GLOBAL: case T_LOCAL: case T_PUBLIC: advance(), symbol_list(tok); return true;
    case T_RADIX:
        advance();
        if (P.tok != T_RADIXWORD)
            fail();
        if (P.val.number < 2 || P.val.number > 16)
            alert_msg(852);
        else
            lex_set_radix((unsigned)P.val.number);
        advance();
        return true;
    case T_FNADDR: advance(), parse_name()->flags |= SYM_FNADDR; return true;
    case T_FNROOT: advance(), parse_name()->flags |= SYM_FNROOT; return true;
    case T_FNINDIR: {
        advance();
        asm_sym *s = parse_name();
        expect(TOK_COMMA);
        uint64_t n = parse_int() & 0xFFFF;
        set_add(symbol_set(&s->fnindir, by_number), n);
        return true;
    }
    case T_FNCALL: case T_FNBREAK: case T_FNARG: advance(), fn_pair(tok); return true;
    case T_FNALIGN: {
        advance();
        vector *names = VEC_CREATE();
        for (;;) {
            vec_append(names, parse_name());
            if (P.tok != TOK_COMMA)
                break;
            advance();
        }
        if (!P.info.fnalign)
            P.info.fnalign = VEC_CREATE();
        // The names form one group, which is added only after the whole list has parsed, so a
        // syntax error adds no partial group.
        vec_append(P.info.fnalign, names);
        return true;
    }
    case T_FNCONF: {
        // The three strings are read in their own scanner mode. The normal mode returns before the
        // comma is consumed, so the optional size is read as an ordinary number.
        lex_set_mode(LEX_MODE_FNCONF);
        advance();
        for (int i = 0; i < 3; ++i) {
            if (i)
                expect(TOK_COMMA);
            if (P.tok != TOK_STRING)
                fail();
            P.info.fnconf[i] = P.val.text;
            advance();
        }
        lex_set_mode(LEX_MODE_NORMAL);
        if (P.tok == TOK_COMMA) {
            advance();
            P.info.fnconf_size = (uint32_t)(parse_int() & 0xFFFF);
        }
        P.info.has_fnconf = true;
        return true;
    }
    case T_SIGNAT: {
        advance();
        asm_sym *s = parse_name();
        expect(TOK_COMMA);
        s->signature = (uint16_t)parse_int();
        s->flags |= SYM_SIGNAT;
        return true;
    }
    case T_FNSIZE: {
        advance();
        asm_sym *s = parse_name();
        asm_value a, b;
        expect(TOK_COMMA);
        parse_expr(&a);
        expect(TOK_COMMA);
        parse_expr(&b);
        eval_expr(&a);
        eval_expr(&b);
        if (!plain_nonneg(&a) || !plain_nonneg(&b)) {
            alert_msg(853);
            return true;
        }
        // Repeated directives keep the larger of each size: 4,2 followed by 2,6 leaves 4 and 6.
        // Only the low 16 bits take part.
        if ((uint16_t)a.v_offs > s->size1)
            s->size1 = (uint16_t)a.v_offs;
        if ((uint16_t)b.v_offs > s->size2)
            s->size2 = (uint16_t)b.v_offs;
        s->flags |= SYM_FNSIZE;
        return true;
    }
    case T_DABS: advance(), dabs_directive(); return true;
    case T_DATA: advance(), data_directive((uint16_t)sub); return true;
    case T_DS: advance(), positive_directive(tok, 854); return true;
    case T_ORG: advance(), positive_directive(tok, 855); return true;
    case T_ALIGN: advance(), positive_directive(tok, 856); return true;
    case T_LINE:
        advance();
        if (P.tok == TOK_HASH) {
            P.line_follow = true;
            advance();
        } else {
            uint64_t n = parse_int();
            // This is compared before the recorded line changes. If the two positions were running
            // together, the current line moves as well; if they had already parted, it is left
            // alone.
            bool same = input_recorded_line() == input_current_line();
            input_set_recorded_line(n);
            P.line_follow = false;
            if (same)
                input_set_current_line(n - 1);
        }
        return true;
    case T_FILE: {
        advance();
        if (P.tok != TOK_STRING)
            fail();
        const char *t = P.val.text;
        input_set_recorded_file(*t ? t : input_file_name());
        advance();
        return true;
    }
    case T_PROCESSOR: {
        lex_set_mode(LEX_MODE_PROCESSOR);
        advance();
        if (P.tok != TOK_PROCNAME)
            fail();
        const char *name = lex_processor_name();
        // The name is only compared, ignoring case, with the device from the options. A mismatch
        // is reported and does not change the device.
        if (asm_opt.device && name && strcasecmp(name, asm_opt.device) != 0)
            alert_msg(2070);
        lex_set_mode(LEX_MODE_NORMAL);
        advance();
        return true;
    }
    case TOK_HASH: hash_line(); return true;
    case T_MAXRAM: {
        advance();
        asm_value v;
        parse_expr(&v);
        return true;
    }
    case T_BADRAM: advance(), ranges(); return true;
    case T_PSECT: psect_directive(); return true;
    case T_REPT: case T_IRP: case T_IRPC: repetition(tok); return true;
    case TOK_CONFIG: config_directive(); return true;
    case T_MESSG: {
        advance();
        const char *t = parse_text_arg();
        asm_stmt *s = make_stmt(T_MESSG);
        s->op_code = (uint16_t)sub;
        s->op_str = t;
        return true;
    }
    case T_INCLUDE: advance(), include_stmt(); return true;
    case T_LIST:
        lex_set_mode(LEX_MODE_LIST);
        advance();
        list_options(false);
        lex_set_mode(LEX_MODE_NORMAL);
        return true;
    case T_COND: advance(), P.info.list_cond = sub != 0 || asm_opt.list_all; return true;
    case T_EXPAND:
        advance();
        P.info.list_expand = sub != 0 || asm_opt.list_all;
        input_set_list_expansions(P.info.list_expand);
        return true;
    case T_TITLE: case T_SUBTITLE: advance(), title_stmt(tok); return true;
    case T_CALLSTACK: advance(), P.depth = (uint32_t)parse_int(); return true;
    case T_PAGELENGTH: advance(), P.info.form_length = (int32_t)parse_int(); return true;
    case T_PAGEWIDTH: advance(), P.info.page_width = (int32_t)parse_int(); return true;
    case T_ASMOPT: asmopt_directive(); return true;
    case T_OPT: case TOK_DOLLAR: opt_controls(); return true;
    default: return false;
    }
}

// The definition is read straight from the input; the parser then sees the
// line that follows "endm". A refused name still has its body read, so that
// the body is not assembled as ordinary lines.
void macro_directive(asm_sym *s)
{
    if ((s->flags & SYM_MACRO) || !(s->flags & SYM_UNDEFINED)) {
        alert_msg(858);
        macro_discard_definition();
    } else {
        macro_define(s);
    }
    make_stmt(T_ENDM);
    // The body reader has moved the input past the definition, so the old look-ahead token no
    // longer fits it. An end-of-line token takes its place, and yyparse goes on to the next line.
    P.tok = TOK_EOL;
}

// Only rept has an expression to parse here, so its keyword is consumed and the line must end
// after the count. For irp and irpc the keyword is still the current token when the reader starts,
// and their arguments are taken straight from the input.
void repetition(int tok)
{
    if (tok == T_REPT) {
        asm_value count;
        advance();
        parse_expr(&count);
        eval_expr(&count);
        if (!at_end_of_statement())
            fail();
        rept_start(&count);
    } else if (tok == T_IRP) {
        irp_start();
    } else {
        irpc_start();
    }
    make_stmt(T_ENDM);
    P.tok = TOK_EOL;
}

// An expression after the keyword becomes the start address. Reading does not stop here: after_end
// lets yyparse accept blank and comment lines and object to anything else.
void end_directive()
{
    advance();
    if (!at_end_of_statement()) {
        asm_value v;
        parse_expr(&v);
        P.info.start = v;
        P.info.has_start = true;
    }
    if (!at_end_of_statement())
        fail();
    P.after_end = true;
}

// A comment behind a statement made on this line becomes that statement's text; otherwise it is
// kept as a comment line. Any other token left over is a syntax error.
void finish_statement()
{
    if (P.tok == TOK_COMMENT) {
        if (P.made_stmt && P.current)
            P.current->op_text = P.val.text;
        else
            add_comment_line(P.val.text);
    } else if (P.tok != TOK_EOL && P.tok > 0) {
        fail();
    }
}

// A statement whose operands did not parse is taken out again, as if it had
// never been made; labels before it on the line stay.
void drop_unfinished()
{
    asm_stmt *mark = P.mark;
    P.mark = nullptr;
    if (!mark)
        return;
    // Deletes forward from the mark until the sentinel at the end of the psect, which is
    // recognised by its op_type of 0.
    while (mark->op_next && mark->op_next->op_type)
        delete_stmt(mark->op_next);
    // A serial of 0 is taken to mean that the current statement was among those removed. The mark
    // replaces it, unless the mark is itself a sentinel; then there is no current statement.
    if (P.current && P.current->op_serial == 0)
        P.current = mark->op_type ? mark : nullptr;
}

// Parses one line from its first token. Labels, named or numeric, may be repeated, so the loop
// runs until another kind of token appears. After a name, the next token decides between label,
// equate and macro, and anything else is an error.
void parse_line()
{
    P.made_stmt = false;
    P.mark = nullptr;
    for (;;) {
        if (P.tok == TOK_NAME) {
            asm_sym *s = P.val.sym;
            advance();
            if (P.tok == TOK_COLON) {
                define_label(s);
                advance();
                continue;
            }
            if (P.tok == T_EQU || P.tok == T_SET) {
                bool is_equ = P.tok == T_EQU;
                advance();
                equ_or_set(s, is_equ);
                finish_statement();
                return;
            }
            if (P.tok == T_MACRO) {
                macro_directive(s);
                return;
            }
            fail();
        }
        if (P.tok == TOK_INT) {
            uint64_t n = P.val.number;
            advance();
            expect(TOK_COLON);
            make_stmt(TOK_INT)->op_tnum = n;
            continue;
        }
        break;
    }
    int tok = P.tok;
    uint16_t sub = (uint16_t)P.val.number;
    // Taken after the labels and before the instruction or directive makes a statement. That is
    // why an error removes only the latter; while P.mark is still null nothing is removed.
    P.mark = psect_record(P.psect)->tail.op_prev;
    if (tok == TOK_COMMENT && !P.made_stmt) {
        add_comment_line(P.val.text);
        return;
    }
    if (tok == TOK_EOL || tok <= 0)
        return;
    if (tok == T_END) {
        end_directive();
        finish_statement();
        return;
    }
    if (!parse_instruction(tok, sub) && !parse_directive(tok, sub))
        fail();
    finish_statement();
}

// After an error the rest of the line is dropped and the modes reset.
void recover()
{
    // The modes are reset first because advance() already reads the first token of the next line.
    lex_set_mode(LEX_MODE_NORMAL);
    lex_set_symbol_mode(LEX_SYM_ORDINARY);
    skip_line();
    advance();
}

}  // namespace

// Points into the live parser state, so parser_reset changes what the caller sees.
const asm_parse_info *parse_info(void) { return &P.info; }

// Decides between access bank and banked. An access choice that was written is always returned,
// even when it is reported as contradicting the value's mark. Otherwise a marked value gives
// access, a value that is not constant gives banked, and a constant address is looked up with
// is_access_addr. With no_trans, each choice made for an unmarked value is reported.
uint32_t check_bank_operand(const asm_value *value, uint32_t access)
{
    if (value->v_flags & VF_ACCESS) {
        if (access == T_BANKED) {
            alert_msg(1224);
            return T_BANKED;
        }
        return access != T_NONE ? access : (uint32_t)T_ACCESS;
    }
    if (access != T_NONE)
        return access;
    if (!value_is_const(value)) {
        if (asm_opt.no_trans)
            alert_msg(1522, "banked memory");
        return T_BANKED;
    }
    uint32_t addr = (uint32_t)value->v_offs;
    if (is_access_addr(addr)) {
        if (asm_opt.no_trans)
            alert_msg(1522, "access-bank");
        return T_ACCESS;
    }
    if (!asm_opt.no_trans)
        return T_BANKED;
    alert_msg(1522, "banked memory");
    return T_BANKED;
}

void relocation_error(void) { alert_msg(846); }

void report_syntax(const char *text);

void yyerror(const char *text)
{
    // a line of the code generator, or a preprocessed C file, is reported at
    // the C position it records
    bool generated = input_line_generated();
    fileid_kind kind = fileid(input_file_name());
    bool c_text = (kind & 0x100205) == 0x100205 || (kind & 0x80205) == 0x80205;
    const char *rfile = input_recorded_file();
    if (generated || c_text) {
        if (rfile && *rfile)
            input_set_current_file(rfile);
        input_set_current_line(input_recorded_line());
    } else {
        input_set_current_file(input_file_name());
        input_set_current_line(input_physical_line());
    }
    report_syntax(text);
    // For a generated line the position is put back after the report, so the recorded position
    // serves for this message only.
    if (generated) {
        input_set_current_file(input_file_name());
        input_set_current_line(input_physical_line());
    }
}

void report_syntax(const char *text)
{
    lex_set_mode(LEX_MODE_NORMAL);
    lex_set_symbol_mode(LEX_SYM_ORDINARY);
    if (std::strcmp(text, "syntax error") == 0)
        alert_msg(876);
    else if (std::strcmp(text, "yacc stack overflow") == 0)
        alert_msg(877);
    else
        alert_printf("%s", text);
}

void parser_reset(void) { P = parser_state(); }

// Each turn of the loop starts at the first token of a line. The result is always 0; errors show
// only through the messages.
int yyparse(void)
{
    macro_init();
    // The unnamed psect has to be current and have its record before the first line, because
    // make_stmt and parse_line use the record without testing for it.
    P.psect = sym_unnamed_psect();
    psect_record(P.psect);
    P.info.list_cond = true;
    advance();
    while (P.tok > 0) {
        bool was_after_end = P.after_end;
        bool recovered = false;
        try {
            // Text after END is reported only once: the flag is cleared before failing, and the
            // lines that follow are parsed as usual.
            if (was_after_end && P.tok != TOK_EOL && P.tok != TOK_COMMENT) {
                P.after_end = false;
                fail();
            }
            parse_line();
        } catch (const syntax_error &) {
            drop_unfinished();
            yyerror("syntax error");
            recover();
            recovered = true;
        } catch (const memory_exhausted &) {
            // reported as an error: a raw line would let the run succeed
            P.nesting = 0;
            drop_unfinished();
            yyerror("yacc stack overflow");
            recover();
            recovered = true;
        }
        lex_set_mode(LEX_MODE_NORMAL);
        lex_set_symbol_mode(LEX_SYM_ORDINARY);
        if (recovered)
            continue;   // already at the first token of the next line
        skip_line();
        advance();
    }
    return 0;
}
