/*
 * Answers small queries from symbols, constants and expression nodes, and keeps no state of its
 * own. The mode word and the width of long long steer two of the answers, and the cycle count
 * rests on the search for a constant operand.
 */
#include "codegen/select/fnhelpers.h"

#include <bit>

#include "codegen/front/backend.h"
#include "codegen/front/buildseams.h"
#include "codegen/front/config.h"
#include "codegen/front/main.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "support/alert.h"

uint32_t func_stackRetSize(symbol *fn)
{
    if (!fn || !(fn->s_flags & SF_PTRREACHED))
        return 0;
    symbol *proto = symFuncProto(fn);
    const uint32_t size = proto && proto->s_type ? typeSize(proto->s_type) : 0;
    // The enhanced mid-range returns an eight-byte integer in registers
    // (lltemp0), as it returns the narrower ones: nothing stays on the stack.
    if (size == 8 && (mode_word & M_ZIM14E) && typeIsIntegral(proto->s_type))
        return 0;
    return size >= 5 ? size : 0;
}

uint32_t const_bitCount(int64_t value, uint32_t *pos)
{
    const bool wide = longlong_is64() != 0;
    const uint32_t width = wide ? 64 : 32;
    const int64_t sign = wide ? INT64_MIN : -int64_t(0x80000000);
    uint64_t bits = wide ? uint64_t(value) : uint64_t(value) & 0xFFFFFFFFu;
    // With 32 bits in use, the positive value 0x80000000 counts as the sign bit too.
    if (value == sign || (!wide && bits == 0x80000000u)) {
        if (pos)
            *pos = width - 1;
        return 1;
    }
    // In 32-bit mode 0x100000000 has no low bits left, so it is counted like 0.
    if (value <= 0 || bits == 0) {
        if (pos)
            *pos = width - 1;
        return width;
    }
    // For 0x28 the position is 3 and the count 2.
    if (pos)
        *pos = uint32_t(std::countr_zero(bits));
    return uint32_t(std::popcount(bits));
}

tnode *delay_constArg(tnode *node)
{
    if (node && node->t_right && tnodeHasRight(node) && node->t_right->t_op == CONST)
        return node->t_right;
    if (node && node->t_left && tnodeHasLeft(node) && node->t_left->t_op == CONST)
        return node->t_left;
    return nullptr;
}

uint64_t delay_cycles(tnode *node)
{
    // The right operand wins when both are constants.
    if (const tnode *k = delay_constArg(node))
        return uint64_t(k->t_val);
    alert_msg_once(1387);
    return 0;
}
