// The program written back as assembly text in the assembler's own dialect.
#ifndef WEX_ASSEMBLER_EMASM_H
#define WEX_ASSEMBLER_EMASM_H

#include "assembler/value.h"

struct asm_stmt;
struct asm_operand;
struct asm_sym;

enum emasm_mode : int {
    EMASM_NORMAL = 0,
    EMASM_REFCOUNTS = 1,      // labels carry their reference counts
    EMASM_ABSTRACTION = 2,    // no positions, plain labels
};

void emasm_psects(int listing);
void emasm_fninfo(void);
// The text of one statement; valid until the next call.
const char *emasm(asm_stmt *stmt, int mode);
// The psect body of one psect (nothing for a psect without statements).
void emasm_psect_body(asm_sym *psect, int mode);
// Value and operand printers, appending to the output line.
void emasm_operand(const asm_value *v);
void emasm_expr(const asm_value *v);
void emasm_addr_operand(const asm_operand *op);

// Listing mode: each text line goes to the listing's line formatter (with
// its newline); without one installed the lines go to standard output.
typedef void (*emasm_list_line_fn)(const char *text);
void emasm_set_list_line(emasm_list_line_fn fn);

void emasm_reset(void);

#endif
