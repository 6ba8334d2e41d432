// Encoding: statements become instruction words, data bytes and relocations
// for the high-end cores, in object mode (through the object file's
// add_reloc) or in listing mode (words handed to the listing).
#ifndef WEX_ASSEMBLER_ENCODE_H
#define WEX_ASSEMBLER_ENCODE_H

#include <cstdint>

#include "assembler/value.h"

struct asm_stmt;
struct asm_sym;

// Statement kinds (op_type) that layout and encoding distinguish.
enum stmt_kind : uint32_t {
    SK_SUBWF = 258, SK_BITOP = 259, SK_DATA = 262, SK_MOVF = 265, SK_SWAPF = 266, SK_ROT = 267,
    SK_MOVFF = 268, SK_MOVFFL = 269, SK_CALLW = 270, SK_ADDFSR = 271, SK_PUSH = 272, SK_LFSR = 273,
    SK_BRA = 274, SK_BCOND = 275, SK_RCALL = 280, SK_BTFSC = 281, SK_SKIPF = 282, SK_LOGF = 283,
    SK_INCF = 284, SK_ADDWF = 285, SK_MULWF = 286, SK_CPFS = 287, SK_ADDULNK = 288, SK_MOVSF = 289,
    SK_MOVSFL = 290, SK_MOVSS = 291, SK_PUSHL = 292, SK_DS = 293, SK_DABS = 294, SK_ELSE = 295,
    SK_ENDIF = 296, SK_ENDM = 297, SK_ELSIF = 299, SK_EQU = 300, SK_IF = 315, SK_INCLUDE = 316,
    SK_MESSG = 324, SK_GOTO = 325, SK_LITOP = 326, SK_RETURN = 328, SK_CALL = 329, SK_RETLW = 330,
    SK_MOVLW = 331, SK_MISC0 = 333, SK_BANKSEL = 337, SK_MOVLB = 338, SK_ORG = 339, SK_SET = 348,
    SK_TITLE = 352, SK_MOVWF = 360, SK_CLRF = 361, SK_TRAP = 362, SK_TRET = 363, SK_DEBUG = 364,
    SK_SETCNT = 365, SK_TBL = 380, SK_TBL2 = 381, SK_TBLX = 382, SK_ALIGN = 395, SK_TLABEL = 416,
    SK_LABEL = 421,
};

// Encodes one laid-out statement at its psect's `p_curr` and advances it.
// A new psect (or the first statement of one) restarts `p_curr` at 0.
void emobj(asm_stmt *s, int listing);

// A copy of an operand prepared for encoding, as seen from statement `at`:
// symbols replaced by their values, `$` and temporary-label references by
// psect-relative positions, values in absolute psects by constants,
// operator trees resolved operand by operand and simplified. With `quiet`
// (layout) nothing is reported and no reference is counted.
asm_value resolve_operand(const asm_value *v, const asm_stmt *at, bool quiet = false);

// Whether a constant operand fits an unsigned or signed field of `width`
// bits; relocatable operands always pass. With `report` a failing constant
// gives message 1339 once per position.
bool check_operand_range(const asm_value *v, unsigned width, bool is_signed, bool report);

// Messages about a statement name its source position.
void stmt_message_position(const asm_stmt *s);

// Listing mode: where encoded words go. Each word comes with its fixed bits,
// the value that fills its low `width` bits (null for none) and its byte
// count; after every statement its address (position / delta,
// psect-relative unless the psect is absolute) is handed over; ORG and DS
// start a new relocatable-listing section.
struct emobj_listing_hooks {
    void (*code_word)(uint64_t word, const asm_value *value, unsigned width, unsigned nbytes);
    void (*address)(asm_stmt *s, const asm_value *address);
    void (*new_section)(void);
};
// Null removes the hooks (listing mode then only advances `p_curr`).
void emobj_set_listing_hooks(const emobj_listing_hooks *hooks);

#endif
