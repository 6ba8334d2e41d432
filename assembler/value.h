// An assembler value: a plain number or a relocatable value (psect-relative,
// symbol-relative or an operator tree over such values).
#ifndef WEX_ASSEMBLER_VALUE_H
#define WEX_ASSEMBLER_VALUE_H

#include <cstdint>

struct asm_sym;

enum asm_value_kind : uint8_t {
    VK_ABS = 0,               // plain number
    VK_CONST = 3,
    VK_PSECT = 16,            // base of psect v_ref plus v_offs
    VK_SYMBOL = 32,           // value of symbol v_ref plus v_offs
    VK_FLOAT = 33,
    VK_STRING = 34,
    VK_FWDREF = 35,
    VK_BACKREF = 36,
    VK_HERE = 37,
};

struct asm_value {
    int64_t v_offs;
    uint8_t v_rtype;
    uint8_t v_flags;
    uint8_t v_spare;
    asm_sym *v_ref;
    asm_value *v_left;
    asm_value *v_right;
    double v_float;
    const char *v_str;
};

#endif
