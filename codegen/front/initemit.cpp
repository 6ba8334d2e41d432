// Initial values: the bytes an initialiser list gives an object, written
// through the back end or only counted (with the pointer-target facts the
// values imply).
#include "codegen/front/initemit.h"

#include "codegen/front/backend.h"
#include "codegen/front/build.h"
#include "codegen/front/exprread.h"
#include "codegen/front/pointgraph.h"
#include "codegen/front/prepare.h"
#include "codegen/front/reader_seams.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "codegen/front/wholeprog.h"
#include "support/alert.h"
#include "support/vector.h"

namespace {

// The list being read and the next entry.
vector *current;
uint32_t next_entry;

// The next value of the current list, as a prepared tree; none at its end.
tnode *take(void)
{
    if (next_entry >= vec_size(current))
        return nullptr;
    vector *seq = static_cast<vector *>(vec_get(current, next_entry++));
    const tnode *first = static_cast<const tnode *>(vec_get(seq, 0));
    // In-line assembly is kept as its tree.
    if (first && first->t_op == INASM && vec_size(seq) == 1)
        return treeCopy(first);
    return treePrepare(seqToTree(seq));
}

bool is_op(const tnode *t, uint32_t op) { return t && t->t_op == op; }

// The constant a value reads as, through conversions of a constant.
bool constant_of(const tnode *t, int64_t *out)
{
    while (is_op(t, CONV))
        t = t->t_left;
    if (!is_op(t, CONST))
        return false;
    *out = t->t_val;
    return true;
}

// Pads the running size up to an alignment (a mask), writing the bytes.
uint32_t pad_to(uint32_t size, uint32_t mask, bool write)
{
    const uint32_t aligned = (size + mask) & ~mask;
    if (write && aligned > size)
        emit_padding(aligned - size);
    return aligned;
}

uint32_t value_bytes(ctype *t, tnode *v, bool write, symbol *sym);

// The members of a brace group of a structure, from the member the group
// names on.
uint32_t struct_group(ctype *st, tnode *label, bool write, symbol *sym)
{
    uint32_t index = label->t_left && label->t_left->t_op == CONST ? uint32_t(label->t_left->t_val) : 0;
    uint32_t size = 0;
    // Bit-fields that share a storage unit are combined before the unit is
    // written.
    bool unit_open = false;
    uint32_t unit_offset = 0;
    uint64_t unit_value = 0;
    ctype *unit_type = nullptr;
    auto close_unit = [&]() {
        if (!unit_open)
            return;
        tnode *c = constOfType(int64_t(unit_value), unit_type);
        size += value_bytes(unit_type, c, write, nullptr);
        treeFree(c);
        unit_open = false;
    };
    for (tnode *v = take(); v; v = take(), index++) {
        if (is_op(v, EMPTY)) {
            treeFree(v);
            close_unit();
            return size;
        }
        symbol *m = typeMemberAt(st, index);
        if (!m) {
            // More values than members.
            alert_msg(240);
            treeFree(v);
            continue;
        }
        if (m->s_isbitfield) {
            if (unit_open && m->s_offset != unit_offset)
                close_unit();
            if (!unit_open) {
                size = pad_to(size, typeAlign(m->s_type), write);
                unit_open = true;
                unit_offset = m->s_offset;
                unit_value = 0;
                unit_type = typeUnqual(m->s_type);
                // A field of a wider type lies in one byte all the same (the
                // layout gives it no more): that byte is the unit written.
                if (typeIsBit(unit_type) || (typeSize(unit_type) > 1 && m->s_bitoffset + m->s_bitwidth <= 8))
                    unit_type = type_uchar;
            }
            int64_t value = 0;
            if (!constant_of(v, &value)) {
                alert_msg(713);
            } else {
                const uint64_t mask = m->s_bitwidth >= 64 ? ~uint64_t(0) : (uint64_t(1) << m->s_bitwidth) - 1;
                const uint64_t raw = uint64_t(value);
                const bool fits = (raw & ~mask) == 0 || (value < 0 && ((raw | mask) == ~uint64_t(0)));
                if (!fits)
                    alert_msg(1376, long(value), unsigned(m->s_bitwidth));
                if (m->s_bitoffset < 64)
                    unit_value |= (raw & mask) << m->s_bitoffset;
            }
            treeFree(v);
            continue;
        }
        close_unit();
        size = pad_to(size, typeAlign(m->s_type), write);
        size += initEmit(m->s_type, v, write, false, sym);
    }
    close_unit();
    // The group never closed.
    alert_msg(713);
    return size;
}

uint32_t array_group(ctype *at, bool write, symbol *sym)
{
    ctype *elem = typeSub(at);
    uint32_t size = 0;
    for (tnode *v = take(); v; v = take()) {
        if (is_op(v, EMPTY)) {
            treeFree(v);
            return size;
        }
        if (is_op(v, INASM)) {
            if (write)
                gen_statement(v);
            else
                treeFree(v);
            continue;
        }
        size += initEmit(elem, v, write, true, sym);
    }
    alert_msg(713);
    return size;
}

uint32_t value_bytes(ctype *t, tnode *v, bool write, symbol *sym)
{
    const ctype *u = typeUnqual(t);
    const bool pointer = u && u->t_item == T_PTR;
    if (!write) {
        if (sym && v->t_point) {
            pointAddArc(symPoint(sym), 1, v->t_point, v->t_plevel);
            const ctype *target = pointer ? typeUnqual(u->t_sub) : nullptr;
            if (target && target->t_item == T_FTN && is_op(v, ADDR) && is_op(v->t_left, ID))
                addFuncPtrTarget(v->t_left->t_sym, sym);
        }
        const uint32_t bytes = pointer ? typeSize(t) : nodeSize(v);
        treeFree(v);
        return bytes;
    }
    if (typeIsBit(t)) {
        alert_msg(732);
        treeFree(v);
        return 0;
    }
    if (pointer && is_op(v, ADDR) && is_op(v->t_left, ID)) {
        const ctype *target = typeUnqual(u->t_sub);
        symbol *f = v->t_left->t_sym;
        if (target && target->t_item == T_FTN && f) {
            f->s_track |= T_ADDR;
            if (f->s_track & TR_UNREFERENCED) {
                treeFree(v);
                v = constOfType(0, t);
            }
        }
    }
    uint32_t bytes = pointer ? typeSize(t) : nodeSize(v);
    tnode *op = buildtree(INITOP, v, nullptr);
    if (sym) {
        tnode *shape = typeNode(typeSetPointerSize(t, sym->s_point));
        op->t_left = treeConv(op->t_left, shape);
        op->t_type = shape->t_type;
        treeFree(shape);
        bytes = nodeSize(op);
    }
    gen_statement(treePrepare(op));
    return bytes;
}

}    // namespace

uint32_t initEmit(ctype *t, tnode *v, bool write, bool nested, symbol *sym)
{
    uint32_t bytes = 0;
    if (v) {
        const ctype *u = typeUnqual(t);
        if (is_op(v, LABEL)) {
            if (u && u->t_item == T_STRUCT)
                bytes = struct_group(const_cast<ctype *>(u), v, write, sym);
            else if (u && u->t_item == T_ARRAY)
                bytes = array_group(const_cast<ctype *>(u), write, sym);
            treeFree(v);
        } else {
            bytes = value_bytes(t, v, write, sym);
        }
    }
    (void)nested;
    const uint32_t size = typeSize(t);
    if (bytes < size) {
        if (write)
            emit_padding(size - bytes);
        return size;
    }
    if (size && bytes > size)
        alert_msg(240);
    return bytes;
}

uint32_t initEmitList(ctype *t, vector *list, bool write, symbol *sym)
{
    vector *saved = current;
    const uint32_t saved_next = next_entry;
    current = list;
    next_entry = 0;
    const uint32_t bytes = initEmit(t, take(), write, false, sym);
    current = saved;
    next_entry = saved_next;
    return bytes;
}
