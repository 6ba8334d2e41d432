// An assembler value: a plain number or a relocatable value (psect-relative,
// symbol-relative or an operator tree over such values). The kind codes of
// operator nodes are the operator codes of the object file's byte code.
#ifndef WEX_ASSEMBLER_VALUE_H
#define WEX_ASSEMBLER_VALUE_H

#include <cstdint>

struct asm_sym;

enum asm_value_kind : uint8_t {
    VK_ABS = 0,               // plain number
    VK_LOW = 1,
    VK_HIGH = 2,
    VK_CONST = 3,
    VK_ADD = 4,
    VK_SUB = 5,
    VK_MUL = 6,
    VK_DIV = 7,
    VK_SHL = 8,
    VK_SHR = 9,
    VK_AND = 10,
    VK_OR = 11,
    VK_XOR = 12,
    VK_NOT = 13,
    VK_NEG = 14,
    VK_PSECT = 16,            // base of psect v_ref plus v_offs
    VK_MOD = 17,
    VK_DEFINED = 20,          // "defined" test of the name in v_str
    VK_SHR2 = 22,
    VK_ABSVAL = 23,
    VK_SYMBOL = 32,           // value of symbol v_ref plus v_offs
    VK_FLOAT = 33,
    VK_STRING = 34,
    VK_FWDREF = 35,
    VK_BACKREF = 36,
    VK_HERE = 37,
    VK_SEG = 0x80,            // with VK_PSECT or VK_SYMBOL: their segment
};

// Flag bits of a value.
enum : uint8_t { VF_ACCESS = 0x01 };   // "c:" access-RAM reference

// Operator nodes are shared between values and never changed once built:
// copying a value copies its record and shares its operands, and every
// simplification builds new nodes along the path it changes.
struct asm_value {
    int64_t v_offs;
    uint8_t v_rtype;
    uint8_t v_flags;
    uint8_t v_spare;
    uint32_t v_terms;         // nodes of the tree this record heads; 0 counts as 1
    asm_sym *v_ref;
    asm_value *v_left;
    asm_value *v_right;
    double v_float;
    const char *v_str;
};

inline bool value_is_const(const asm_value *v) { return v->v_rtype == VK_ABS || v->v_rtype == VK_CONST; }

#endif
