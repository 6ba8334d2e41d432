// Plain forms of the steps whose modules are not in the program yet: the
// writers of the laid-out object and listing write nothing.
#include "passes.h"

#include "emasm.h"
#include "objfile.h"
#include "stmt.h"
#include "sym.h"

void cfg_make_psects(void) {}
void note_coverage_psect(asm_sym *) {}
void rewrite_compat_operands(vector *) {}
void optimise_program(vector *, vector *, vector *) {}
unsigned long errata_insert(vector *) { return 0; }
void write_listing(FILE *, FILE *) {}
void write_object(FILE *) {}

void write_assembly_text(FILE *out)
{
    if (!out)
        return;
    emasm_fninfo();
    emasm_psects(0);
    print_summary_comments(0);
}

// The object file's record writers until its module is in the program: the
// encoder's bytes only move the position.
void add_reloc(uint64_t, const asm_value *, unsigned nbytes, unsigned)
{
    if (asm_sym *p = obj_current_psect())
        p->s_psect.p_curr += nbytes;
}
void add_range_check(const asm_value *, const asm_value *, const char *) {}
void write_cond_expr(const asm_value *) {}
void flush_text_record(void) {}
void new_text_record(void) {}
namespace {
asm_sym *current_psect;
}
asm_sym *obj_current_psect(void) { return current_psect; }
void obj_set_current_psect(asm_sym *psect) { current_psect = psect; }
