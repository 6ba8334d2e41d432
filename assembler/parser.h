// The grammar of the assembly dialect: one call of yyparse reads every source
// of the run and appends one statement per instruction or directive to the
// current psect.
#ifndef WEX_ASSEMBLER_PARSER_H
#define WEX_ASSEMBLER_PARSER_H

#include <cstdint>

#include "assembler/value.h"

struct asm_sym;
struct vector;

struct asm_dabs {
    uint32_t space;
    uint64_t address;
    uint64_t size;
    asm_sym *name;            // or null
};

struct asm_config_item {
    const char *setting;
    const char *word;         // null when a number was given
    uint64_t number;
    const char *file;         // where the directive stood, for its messages
    uint64_t line;
};

// What the parser records for the writers and the object file.
struct asm_parse_info {
    bool has_start;
    asm_value start;          // the "end" directive's expression
    bool has_fnconf;
    const char *fnconf[3];
    uint32_t fnconf_size;
    vector *fnalign;          // vectors of symbols, one per directive
    vector *dabs;             // asm_dabs records
    vector *config;           // asm_config_item records
    int32_t page_width;       // 0 when not set
    int32_t form_length;
    bool truncate;
    bool list_cond;
    bool list_expand;
    const char *title;
    const char *subtitle;
};
const asm_parse_info *parse_info(void);

// The RAM-access operand of a file-register instruction from the access word
// written (279 when none was).
uint32_t check_bank_operand(const asm_value *value, uint32_t access);
void relocation_error(void);
void yyerror(const char *text);

void parser_reset(void);

#endif
