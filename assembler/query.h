// Questions about statements that the optimiser, inlining, procedural
// abstraction and the errata pass share (where a jump goes, whether a
// statement can be entered other than by falling through, whether two
// operands name one register), and the constructors of the jumps, returns
// and labels they insert.
#ifndef WEX_ASSEMBLER_QUERY_H
#define WEX_ASSEMBLER_QUERY_H

#include <cstdint>

#include "assembler/value.h"

struct asm_operand;
struct asm_stmt;
struct asm_sym;

// Statement kinds (token numbers) the queries tell apart.
enum query_kind : uint32_t {
    QK_SUBWF = 258, QK_BITOP = 259, QK_DATA = 262, QK_MOVF = 265, QK_SWAPF = 266, QK_ROT = 267,
    QK_MOVFF = 268, QK_MOVFFL = 269, QK_CALLW = 270, QK_ADDFSR = 271, QK_PUSH = 272, QK_LFSR = 273,
    QK_BRA = 274, QK_BCOND = 275, QK_RCALL = 280, QK_BTFSC = 281, QK_DECFSZ = 282, QK_LOGIC = 283,
    QK_INCF = 284, QK_ADDWF = 285, QK_MULWF = 286, QK_CPFS = 287, QK_EQU = 300, QK_INCLUDE = 316,
    QK_GOTO = 325, QK_LITOP = 326, QK_RETURN = 328, QK_CALL = 329, QK_RETLW = 330, QK_MOVLW = 331,
    QK_MISC0 = 333, QK_BANKSEL = 337, QK_MOVLB = 338, QK_ORG = 339, QK_SET = 348, QK_SUBTITLE = 351,
    QK_TITLE = 352, QK_MOVWF = 360, QK_CLRF = 361, QK_TRAP = 362, QK_TRET = 363, QK_DEBUG = 364,
    QK_SETCNT = 365, QK_TBL = 380, QK_TBL2 = 381, QK_TBLX = 382, QK_TLABEL = 416, QK_LABEL = 421,
};

bool is_skip(const asm_stmt *s);              // btfsc/btfss, decfsz group, compare group
bool is_label(const asm_stmt *s);
bool is_end(const asm_stmt *s);               // the end marker of a psect (or none)
// Flagged ";#", ";volsfr" or inside "asmopt off": never changed by a rule.
bool is_protected(const asm_stmt *s);
bool is_volatile(const asm_stmt *s);
// A defined global label that survived the building of the referrer lists.
bool is_global_entry(const asm_sym *label);

// The register address an operand names when its value comes down to a plain
// number (through equates and absolute symbols); false otherwise.
bool operand_address(const asm_value *v, int64_t *address);
// Register classes of a file-register operand (false for any other mode).
bool operand_is_indirect(const asm_operand *op);
bool operand_is_plusw(const asm_operand *op);
bool operand_is_wreg(const asm_operand *op);
bool operand_is_status(const asm_operand *op);
bool operand_is_bsr(const asm_operand *op);
bool operand_is_pc(const asm_operand *op);
bool operand_is_tos(const asm_operand *op);
bool operand_is_sfr(const asm_operand *op);
// The operand is the plain number n.
bool operand_is_number(const asm_operand *op, int64_t n);

asm_stmt *jump_target(const asm_stmt *s);
bool is_branch_destination(const asm_stmt *s);
bool is_return(const asm_stmt *s);
bool is_goto(const asm_stmt *s);
bool pa_iscall(const asm_stmt *s);
bool same_operand(const asm_operand *a, const asm_operand *b, bool check_access);
bool same_jump(const asm_stmt *a, const asm_stmt *b);
bool same_instruction(const asm_stmt *a, const asm_stmt *b);
bool either_operand_indirect(const asm_stmt *s);
bool in_access_bank(const asm_stmt *s, const asm_operand *op);
bool movable_operand(asm_operand *op);
bool eligible_code_psect(const asm_sym *psect);
bool same_pa_group(const asm_sym *p, const asm_sym *q);
bool is_abstractable(const asm_stmt *s);
bool label_single_entry(const asm_stmt *label, const asm_stmt *s);
asm_stmt *first_non_label(asm_stmt *s);
bool is_global_label(const asm_stmt *s);
bool comment_is_hash(const asm_stmt *s);
bool hoist_barrier(const asm_stmt *s);
bool touches_operand(const asm_stmt *a, const asm_operand *x, const asm_stmt *b);
bool leaves_operand(const asm_stmt *a, const asm_stmt *b);

// Constructors. Each new statement carries the reachable mark and belongs to
// no list yet; a jump to a label counts one more reference to it and is
// entered in its referrer list.
asm_stmt *make_goto(asm_stmt *label);
asm_stmt *make_call(asm_stmt *label);
asm_stmt *make_bra(asm_stmt *label);
asm_stmt *make_return(void);
// A global procedure label "PL<n>" for procedural abstraction.
asm_stmt *make_proc_label(void);
// The shared counter of generated labels ("PL" and the inliner's "iL"):
// the next number, counted from 1.
uint64_t next_generated_label_number(void);

// The reachability walk of the optimiser from one statement.
void mark_reachable(asm_stmt *s);

void query_reset(void);

#endif
