// Rule predicates: numbered tests on a tree node that decide whether a rule
// may cover it. pred_first answers the numbers every target answers alike and
// hands the others to pred_target, the baseline/mid-range target's tests.
// Numbers neither level answers yet end the pass as unknown predicates.
#include <cstring>

#include "codegen/front/decl.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "codegen/select/prednames.h"
#include "codegen/select/select.h"
#include "support/alert.h"

namespace {

uint8_t arith(const tnode *n) { return n && n->t_type ? typeArith(n->t_type) : uint8_t(ARITH_NONE); }
uint32_t size(const tnode *n) { return n && n->t_type ? nodeSize(n) : 0; }
bool is_float(const tnode *n) { return arith(n) == ARITH_FLOAT; }
bool is_bool(const tnode *n) { return n && n->t_type && isBoolType(n->t_type); }
bool is_pointer(const tnode *n)
{
    if (!n || !n->t_type)
        return false;
    const ctype *t = typeUnqual(n->t_type);
    return t && t->t_item == T_PTR;
}
bool reentrant_fn() { return cur_function && (cur_function->s_track & TR_REENTRANT); }

} // namespace

bool pred_first(tnode *node, uint32_t number)
{
    if (!node)
        return false;
    switch (number) {
    case 1: case 53: return size(node) == 1;                  // ISBYTE, OBJ_1_BYTES
    case 2: return reentrant_fn();                            // REENT
    case 5: case 55: return size(node) == 2;                  // WORD, OBJ_2_BYTES
    case 7: case 56: return size(node) == 3;                  // TRIWORD, OBJ_3_BYTES
    case 8: case 57: return size(node) == 4;                  // DWORD, OBJ_4_BYTES
    case 9: case 58: return size(node) == 8;                  // QWORD, OBJ_8_BYTES
    case 33: return !is_float(node) && size(node) == 4;       // LONG
    case 34: {                                                // LLONG
        uint8_t a = arith(node);
        return !is_float(node) && size(node) == 8 && (a == ARITH_SIGNED || a == ARITH_UNSIGNED || is_bool(node));
    }
    case 42: return node->t_type && (typeQualMask(node->t_type) & QUAL_VOLATILE);   // VOLATILE
    case 76: return size(node) < 5;                           // OBJ_LESSTHAN_5_BYTES
    case 77:                                                  // STACKID
        return node->t_op == ID && node->t_sym &&
               (node->t_sym->s_storage == STG_PARAM || node->t_sym->s_storage == STG_AUTO) &&
               node->t_sym->s_owner && (node->t_sym->s_owner->s_track & TR_REENTRANT);
    case 80: return in_rewrite != 0;                          // IN_REWRITE
    case 215: return arith(node) == ARITH_UNSIGNED || is_bool(node);   // UNSIGNED
    case 224: return is_bool(node);                           // IS_BOOL
    case 225: return node->t_op < TREEOP_COUNT && (dopetab[node->t_op] & DOPTYPE) == DT_BOOL;   // IS_BOOL_OP
    default: return pred_target(node, number);
    }
}

bool pred_target(tnode *node, uint32_t number)
{
    switch (number) {
    case 4: return is_pointer(node);                          // ISPTR
    case 18: return node->t_val >= 1 && node->t_val <= 255;   // SMALLCONST
    case 44: return !is_float(node);                          // NOTFLOAT
    case 61: return size(node->t_left) == 1;                  // LISBYTE
    case 84: return size(node->t_left) == 2;                  // LWORD
    case 88: return arith(node) == ARITH_SIGNED && size(node) == 2;   // SIGNWORD
    case 100: return node->t_left && size(node) == size(node->t_left);   // SAMESIZE
    case 212: return uint64_t(node->t_val) <= 15;             // NIBBLE
    case 216: return arith(node) == ARITH_SIGNED;             // SIGNED
    case 219: return node->t_val >= -32 && node->t_val <= 31; // INDEXED
    case 222: return (node->t_flag & NF_EEPROM) != 0;         // ISWRITTEN
    default: break;
    }
    alert_msg(689, number < PRED_COUNT ? pred_names[number] : "");
    return false;
}
