// The relocatable object file: record framing, the five record buffers, the
// relocation entries the encoders make and the postfix byte code of
// relocatable expressions. The relocatable listing (.rlf) shares the framing
// and the buffers.
#ifndef WEX_ASSEMBLER_OBJFILE_H
#define WEX_ASSEMBLER_OBJFILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "assembler/value.h"

struct asm_sym;

// Record types.
enum obj_record_type : uint8_t {
    OBJ_TEXT = 1, OBJ_PSECT = 2, OBJ_RELOC = 3, OBJ_SYM = 4, OBJ_START = 5, OBJ_END = 6,
    OBJ_IDENT = 7, OBJ_XPSECT = 8, OBJ_SEGMENT = 9, OBJ_XSYM = 10, OBJ_SIGNAT = 11,
    OBJ_FNINFO = 12, OBJ_FNCONF = 13, OBJ_SEGSTART = 14, OBJ_PSECTLIM = 15,
    OBJ_LISTRELOC = 16, OBJ_LR_TEXT = 17, OBJ_LR_RELOC = 18, OBJ_COND_EXPR = 19,
    OBJ_DABS = 20, OBJ_UNKNOWN = 21, OBJ_FNALIGN = 22, OBJ_PSECTBOUND = 23, OBJ_RECRANGE = 24,
};

// A record holds at most this many data bytes after its 3-byte header.
enum : uint32_t { OBJ_RECORD_SIZE = 512, OBJ_MAX_DATA = 509 };

// Writes the complete object file to the open stream (null: nothing).
void write_object(FILE *out);

// The steps of write_object, in order. Each writes to the stream that
// write_object (or obj_begin, for tests and the listing) installed.
void obj_begin(FILE *out);                 // installs the stream, clears the buffers
void write_ident_record(const char *machine);
void write_fnconf_record(const char *a, const char *b, const char *c, uint32_t size);
void write_psect_records(void);
void write_sym_records(void);
void write_dabs_records(void);
void write_psect_code(asm_sym *psect);
void write_end_record(void);

// Appends nbytes bytes of base (with the value's bits in the low `width`
// bits when it is constant or a simple relocation) to the text record, and a
// relocation entry when the value is relocatable. value may be null (plain
// bytes). Advances the current psect's p_curr by nbytes.
void add_reloc(uint64_t base, const asm_value *value, unsigned nbytes, unsigned width);
// Appends a range check "a <= b" with its message for the linker; nothing
// when both are constant and a <= b.
void add_range_check(const asm_value *a, const asm_value *b, const char *message);
// A COND_EXPR record for a condition that is not constant.
void write_cond_expr(const asm_value *cond);
// Appends a value's byte code to the relocation buffer.
void putcomplex(const asm_value *value);
// The number of bytes putcomplex writes for the value.
uint32_t expr_code_length(const asm_value *value);

void flush_text_record(void);             // flushes the text and relocation buffers
void new_text_record(void);               // a TEXT record at the current psect position

// The psect whose code is being written (heads the TEXT records).
asm_sym *obj_current_psect(void);
void obj_set_current_psect(asm_sym *psect);

// The relocatable listing (.rlf): same framing, the text buffer carries
// LR_TEXT and the relocation buffer LR_RELOC.
void rlf_open(FILE *rlf);
void rlf_close(void);
void rlf_text(const char *text, size_t len);   // nothing unless an .rlf is open
// Ends the text so far and starts a new section of the listing (ORG, DS).
void rlf_new_section(const char *machine);
// A field of the listing: its fixed bits, size code (byte count, or bit
// width + 0xC0), hex digits it occupies, and its expression.
void rlf_reloc(uint32_t base, unsigned size_code, unsigned digits, const asm_value *value);

// Forgets every buffer and the stream (tests run several objects per process).
void obj_reset(void);

#endif
