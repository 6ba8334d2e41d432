// Node constructors and the queries that the builder, the folder, the
// optimiser and instruction selection ask of single nodes and whole trees.
#include <bit>
#include <cstring>
#include <vector>

#include "support/alert.h"
#include "codegen/front/backend.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "support/ptrset.h"
#include "codegen/front/spaces.h"
#include "codegen/front/storage.h"
#include "support/stringcache.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/treepoint.h"
#include "codegen/front/types.h"
#include "support/vector.h"
#include "support/wexdebug.h"
#include "codegen/front/wholeprog.h"

// Builds single expression nodes and answers questions about nodes and whole trees: size, mask,
// constness, byte range, side effects, pointer targets. The constructors take storage from
// nodeAlloc, and nodeId also records the use on the symbol, choosing the copy that belongs to
// cur_intlevel, a one-bit level mask. Several answers change once pointGraphCompleted is set,
// because pointer sizes and target sets are provisional before that. nodeSideEffects stores its
// answer in t_flag, so later calls stop at nodes already marked. Walks that may meet long trees
// use an explicit work stack, while the byte-kind query recurses under a depth limit.
uint32_t cur_intlevel;
// Gates message 1257 in nodeId.
uint8_t use_diagnostics;

namespace {
// Deep operand chains of the byte-kind query are answered conservatively.
constexpr unsigned BYTEKIND_DEPTH = 1000;

ctype *unqual(ctype *t) { return t ? typeUnqual(t) : nullptr; }
uint32_t item_of(ctype *t)
{
    t = unqual(t);
    return t ? t->t_item : 0;
}
const tnode *below_conv(const tnode *t)
{
    // A CONV without an operand ends the walk and is returned itself, so callers can still receive
    // a CONV. Null gives null.
    while (t && t->t_op == CONV && t->t_left)
        t = t->t_left;
    return t;
}
// A missing node, a missing set and an empty set all mean that no target is known.
bool targets_empty(const ptrnode *p) { return !p || !p->p_targets || ptrset_isEmpty(p->p_targets); }

// Index of an element in a vector, or -1.
int index_in(vector *v, const void *e)
{
    const uint32_t i = vec_indexOf(v, e);
    return i == 0xFFFFFFFFu ? -1 : int(i);
}

// The symbol of an interrupt-level copy of the owning function that stands
// where sym stands in the owner.
symbol *level_local(symbol *sym)
{
    // Parameters and autos of a copied function are matched by position: the third parameter of
    // the owner becomes the third of the copy. The lists of both functions must therefore keep the
    // same order.
    symbol *owner = sym->s_owner;
    if (!owner)
        return sym;
    symbol *copy = symIntlevelCopy(owner, cur_intlevel);
    if (!copy || copy == owner)
        return sym;
    int i;
    if ((i = index_in(owner->s_paramlist, sym)) >= 0 && uint32_t(i) < vec_size(copy->s_paramlist))
        return static_cast<symbol *>(vec_get(copy->s_paramlist, uint32_t(i)));
    if ((i = index_in(owner->s_autolist, sym)) >= 0 && uint32_t(i) < vec_size(copy->s_autolist))
        return static_cast<symbol *>(vec_get(copy->s_autolist, uint32_t(i)));
    // The two frame symbols are matched by their slot instead of a list position.
    for (int k = 0; k < 2; k++)
        if (owner->s_frame[k] == sym && copy->s_frame[k])
            return copy->s_frame[k];
    // The owner has a copy but the symbol has no counterpart in it. Where the assertion does not
    // stop the pass, the owner's symbol is used.
    DB_ASSERT(false);
    return sym;
}

bool has_init_value(const symbol *sym) { return sym->s_datalist != nullptr; }
}

// ---- Constructors ------------------------------------------------------------------------
tnode *nodeConst(int64_t value)
{
    tnode *t = nodeAlloc();
    t->t_op = CONST;
    t->t_val = value;
    // The type starts as type_long. Callers that need another one go through constOfType or
    // overwrite t_type, as replaceByZero does.
    t->t_type = type_long;
    return t;
}

tnode *nodeToConst(tnode *node, int64_t value)
{
    // The arity has to be read while t_op still holds the old operator, since it decides which
    // operands exist and must be freed. The node keeps its address and its type, so parents need
    // no update.
    const uint64_t arity = tnodeArity(node);
    if (arity != NULLARY) {
        treeFree(node->t_left);
        node->t_left = nullptr;
    }
    if (arity == BINARY) {
        treeFree(node->t_right);
        node->t_right = nullptr;
    }
    node->t_op = CONST;
    node->t_val = value;
    treesChanged = 1;
    return node;
}

tnode *typeNode(ctype *type)
{
    // A type node is scratch material, not a change to the program's trees, so treesChanged is put
    // back to what it was before the allocation.
    const uint8_t changed = treesChanged;
    tnode *t = nodeAlloc();
    t->t_op = TYPE;
    t->t_type = type;
    treesChanged = changed;
    return t;
}


tnode *constOfType(int64_t value, ctype *type)
{
    // The type node serves just as the pattern for treeConv and is freed once the conversion has
    // been built.
    tnode *tn = typeNode(type);
    tnode *r = treeConv(nodeConst(value), tn);
    treeFree(tn);
    return r;
}

tnode *nodeId(symbol *sym)
{
    const bool object = sym->s_storage == STG_EXTERN || sym->s_storage == STG_STATIC;
    const bool function = item_of(sym->s_type) == T_FTN;
    // An object named above the lowest level is marked as shared between levels. A const object
    // with an initial value is exempt; a const one without it is still marked.
    if (cur_intlevel > 1 && object && !function &&
        !((typeQualMask(sym->s_type) & QUAL_CONST) && has_init_value(sym)))
        sym->s_track |= TR_SHARED;
    tnode *t = nodeAlloc();
    t->t_op = ID;
    // From here on sym may be the copy for this level, so the type, symbol and point node below
    // come from the copy. The flags object and function were taken from the original symbol.
    if (function)
        sym = symIntlevelCopy(sym, cur_intlevel);
    if (sym->s_storage == STG_PARAM || sym->s_storage == STG_AUTO)
        sym = level_local(sym);
    else if (object && !function && pointGraphCompleted)
        sym->s_levels |= uint16_t(cur_intlevel);
    t->t_type = sym->s_type;
    t->t_sym = sym;
    t->t_point = symPoint(sym);
    t->t_plevel = 1;
    // Once the graph is complete a data pointer takes the size its targets
    // need; before that sizes stay provisional.
    // A function's returned pointer takes the size of what its returns
    // reach, which its prototype's node gathers (the function's own node
    // stands for the function as a target).
    if (t->t_point && pointGraphCompleted) {
        ctype *p = typeStripFtnArray(unqual(sym->s_type));
        p = unqual(p);
        // Pointers to functions keep the size they have.
        if (p && p->t_item == T_PTR && item_of(p->t_sub) != T_FTN)
            p->t_size = pointSize(function ? symPoint(symFuncProto(sym)) : t->t_point);
    }
    if (sym->s_storage == STG_EXTERN && !(sym->s_track & TR_EXCLUDED))
        sym->s_flags |= SF_REFERENCED;
    // SF_LIBRARY functions and struct objects are not reported. SF_UNSETREPORTED is set on the
    // symbol the node names, possibly a level copy, and keeps later nodes of that symbol from
    // getting here.
    if (!(cur_function && (cur_function->s_flags & SF_LIBRARY)) && use_diagnostics && sym->s_storage == STG_AUTO &&
        item_of(sym->s_type) != T_STRUCT && !(sym->s_flags & (SF_PARAM | SF_HELPER | SF_UNSETREPORTED)) &&
        !(sym->s_track & T_ADDR)) {
        alert_msg_once(1257, symName(sym));
        sym->s_flags |= SF_UNSETREPORTED;
    }
    return t;
}

tnode *nodeRegOf(symbol *sym, uint32_t reg)
{
    // Going through nodeId gives the register node the symbol's type and point node, and also its
    // use tracking. The symbol is then dropped, as t_val identifies the register.
    tnode *t = nodeId(sym);
    t->t_op = REG;
    t->t_sym = nullptr;
    t->t_val = reg;
    return t;
}

tnode *replaceByZero(tnode *tree)
{
    tnode *z = nodeConst(0);
    // The type must be taken before the tree is freed. The caller has to put the returned node
    // where the tree stood.
    z->t_type = unqual(tree->t_type);
    treeFree(tree);
    return z;
}

void nodeSetLine(const tnode *node)
{
    // A node without a file leaves the previous position in force.
    if (!node || !node->t_file)
        return;
    cur_file = node->t_file;
    cur_line = node->t_line;
    alert_set_position(cur_file, &cur_line, nullptr, nullptr);
}

// ---- Sizes and masks ------------------------------------------------------------------------
uint32_t nodeSize(const tnode *node)
{
    DB_ASSERT(node && node->t_type);
    return node && node->t_type ? typeSize(node->t_type) : 0;
}

uint32_t nodeStride(const tnode *node)
{
    // This is the factor for pointer arithmetic: a pointer to 4-byte elements gives 4, anything
    // that is not a pointer gives 1.
    if (!isptr(node))
        return 1;
    return typeSize(unqual(node->t_type)->t_sub);
}

uint64_t sizeMaskN(uint32_t bytes)
{
    DB_ASSERT(bytes <= sizeof(uint64_t));
    // Shifting a 64-bit value by 64 is undefined, so full width is handled apart. Below that, 2
    // bytes give 0xFFFF and 0 bytes give 0.
    if (bytes >= 8)
        return ~uint64_t(0);
    return (uint64_t(1) << (8 * bytes)) - 1;
}

uint64_t sizeMask(const ctype *type) { return sizeMaskN(typeSize(type)); }

uint64_t nodeMask(const tnode *node)
{
    // A signed field's value carries its sign into every bit of its type.
    if (node->t_op == BITFIELD && node->t_bitmemb && typeArith(node->t_type) != ARITH_SIGNED) {
        const uint32_t width = node->t_bitmemb->s_bitwidth;
        const uint32_t widest = longlong_is64() ? 64 : 32;
        // A 5-bit field gives 0x1F. A field as wide as the widest integer gives all ones, which
        // also avoids a shift by 64.
        return width < widest ? (uint64_t(1) << width) - 1 : ~uint64_t(0);
    }
    // A bit holds one significant bit whatever storage size its type reports.
    if (node->t_type && typeIsBit(node->t_type))
        return 1;
    return sizeMaskN(nodeSize(node));
}

uint32_t constLog2(uint64_t value, const tnode *node)
{
    const uint32_t size = nodeSize(node);
    // Masking drops sign extension: -128 in a one-byte node becomes 0x80 and counts as a power of
    // two.
    if (size < 8)
        value &= sizeMaskN(size);
    // The result is the exponent plus one, which leaves 0 free to mean "not a power of two". A
    // value of 8 gives 4, and 1 gives 1.
    return isOneBit(value) ? uint32_t(std::countr_zero(value)) + 1 : 0;
}

bool isOneBit(uint64_t value) { return std::has_single_bit(value); }

uint32_t levelOfMask(uint32_t mask)
{
    DB_ASSERT(mask <= (1u << (2 + 1)));
    // The highest set bit decides: 1 gives 0, 2 gives 1, 4 gives 2, and 6 also gives 2. An empty
    // mask counts as level 0.
    return mask <= 1 ? 0 : uint32_t(std::bit_width(mask)) - 1;
}

void iterEnd(vector *v) { vec_iterEnd(v, 0); }

// ---- Shape queries -------------------------------------------------------------------------
bool isptr(const tnode *node) { return node && item_of(node->t_type) == T_PTR; }

bool nodeIsStruct(const tnode *node)
{
    ctype *t = node ? unqual(node->t_type) : nullptr;
    // Arrays of structs count as structs, whatever the number of dimensions.
    while (t && t->t_item == T_ARRAY)
        t = unqual(t->t_sub);
    return t && t->t_item == T_STRUCT;
}

bool nodeIsZero(const tnode *node)
{
    // The test is made on the value below the conversions, so 256 narrowed to one byte is not
    // reported as zero.
    node = below_conv(node);
    if (!node)
        return false;
    if (node->t_op == CONST)
        return node->t_val == 0;
    return node->t_op == FCONST && node->t_fval == 0.0;
}

bool nodeIsNull(const tnode *node)
{
    DB_ASSERT(node != NULL);
    if (!isptr(node))
        return false;
    // A pointer without a point node counts as null too. Conversions are not looked through here,
    // unlike in nodeIsZero.
    return (node->t_op == CONST && node->t_val == 0) || !node->t_point;
}

tnode *stripIdConv(tnode *node)
{
    // The conversion is dropped just when size and arithmetic class agree, so it changes no bits.
    // The returned ID is still owned by the conversion above it; do not free both.
    const tnode *below = below_conv(node);
    if (below && below != node && below->t_op == ID && below->t_type && node->t_type &&
        nodeSize(below) == nodeSize(node) && typeArith(below->t_type) == typeArith(node->t_type))
        return const_cast<tnode *>(below);
    return node;
}

bool nodeIsConstExpr(const tnode *tree)
{
    // Every operand of a sum or difference must itself be a link-time constant.
    std::vector<const tnode *> work{tree};
    while (!work.empty()) {
        const tnode *t = below_conv(work.back());
        work.pop_back();
        if (!t)
            return false;
        if ((dopetab[t->t_op] & DOPTYPE) == DT_INT || t->t_op == SADDR)
            continue;
        if (t->t_op == ADDR) {
            const tnode *o = t->t_left;
            // This leans on the order of the storage classes: those from STG_EXTERN upwards are
            // taken to have a link-time address.
            if (o && o->t_op == ID && o->t_sym && o->t_sym->s_storage >= STG_EXTERN)
                continue;
            return false;
        }
        // Both operands go back on the stack and must pass on their own. Other operators, a
        // product for instance, make the whole answer false.
        if ((t->t_op == PLUS || t->t_op == MINUS) && t->t_left && t->t_right) {
            work.push_back(t->t_left);
            work.push_back(t->t_right);
            continue;
        }
        return false;
    }
    return true;
}

namespace {
// Tells whether a value wider than a byte is really one byte widened: ARITH_UNSIGNED for
// zero-extended, ARITH_SIGNED for sign-extended, 0 for neither or unknown. Conversions are
// followed in the loop, OR and AND by recursion.
uint32_t byte_kind(const tnode *t, unsigned depth)
{
    // A sign-extended byte widened again from an unsigned type gains zero
    // bits above the copies of its sign: it is no byte's value any more.
    bool zero_extended = false;
    auto kind = [&zero_extended](uint32_t k) { return zero_extended && k == ARITH_SIGNED ? 0 : k; };
    while (t && depth < BYTEKIND_DEPTH) {
        const uint32_t size = t->t_type ? nodeSize(t) : 0;
        // One-byte nodes answer 0, because the question concerns wider values.
        if (size < 2)
            return 0;
        switch (t->t_op) {
        case RSHIFT: {
            const tnode *r = t->t_right;
            // The shift must leave at most the top byte: at least 8 for a 2-byte value, at least
            // 24 for a 4-byte one. The type's signedness then says what fills the upper bits.
            if (r && r->t_op == CONST && r->t_val >= int64_t(8 * (size - 1))) {
                const uint32_t cls = typeArith(t->t_type);
                return kind(cls == ARITH_SIGNED || cls == ARITH_UNSIGNED ? cls : 0);
            }
            return 0;
        }
        case OR: {
            const uint32_t l = byte_kind(t->t_left, depth + 1);
            // Mixed kinds fail: a zero-extended byte ORed with a sign-extended one may have its
            // upper bits set without matching bit 7.
            return kind(byte_kind(t->t_right, depth + 1) == l ? l : 0);
        }
        case AND: {
            const uint32_t l = byte_kind(t->t_left, depth + 1);
            // A byte without sign bits keeps the other operand's bits to
            // one byte; sign-extended bytes stay one only with each other.
            if (l == ARITH_UNSIGNED)
                return ARITH_UNSIGNED;
            const uint32_t r = byte_kind(t->t_right, depth + 1);
            return kind(r == ARITH_UNSIGNED || r == l ? r : 0);
        }
        case CONST: {
            // Constants from 0 to 255 count as zero-extended whatever their type. In a signed type
            // -128 to -1 count as sign-extended, so 200 and -56 get different kinds.
            const uint64_t v = uint64_t(t->t_val);
            if (v < 256)
                return 2;
            return kind(typeArith(t->t_type) == ARITH_SIGNED && t->t_val >= -128 && t->t_val <= -1 ? 1 : 0);
        }
        case CONV: {
            const tnode *o = t->t_left;
            if (!o || !o->t_type)
                return 0;
            if (nodeSize(o) <= 1) {
                const uint32_t cls = typeArith(o->t_type);
                // The source's signedness decides the kind. A bit widens to 0 or 1 and so counts
                // as unsigned.
                return kind(cls == ARITH_BIT ? 2 : cls == ARITH_SIGNED || cls == ARITH_UNSIGNED ? cls : 0);
            }
            // For example, a signed byte -1 converted to an unsigned 2-byte type is 0xFFFF, and
            // widened to 4 bytes it is 0x0000FFFF, which no single byte extends to.
            if (nodeSize(o) < nodeSize(t) && typeArith(o->t_type) == ARITH_UNSIGNED)
                zero_extended = true;
            t = o;
            depth++;
            continue;
        }
        default:
            return 0;
        }
    }
    return 0;
}
}

uint32_t nodeByteKind(const tnode *tree) { return byte_kind(tree, 0); }

bool nodeReadableAtSize(const tnode *node, uint32_t n)
{
    // The value of a SEMI is that of its right operand, so the last one in the chain is judged.
    while (node && node->t_op == SEMI && node->t_right)
        node = node->t_right;
    if (!node)
        return false;
    switch (node->t_op) {
    case ANDAND:
    case OROR:
    case SIZEOF:
    case SIZEOFT:
    case CONST:
        return true;
    default:
        break;
    }
    ctype *t = unqual(node->t_type);
    while (t && t->t_item == T_ARRAY)
        t = t->t_sub;
    const uint32_t s = t ? typeSize(t) : 0;
    // A read may not be wider than the object, or than the element for an array.
    if (s < n || s == 0 || n == 0)
        return false;
    // A call's result is accepted at its exact size alone, while objects in memory may be read
    // narrower. With n = 2, a 4-byte ID passes and a call returning 4 bytes does not.
    if (node->t_op == ADDR || (node->t_op == CALL && s == n))
        return true;
    return node->t_op == STAR || node->t_op == BITFIELD || node->t_op == ID;
}

// ---- Side effects --------------------------------------------------------------------------
namespace {
// The node's own share once its operands' results are known.
uint32_t side_effects_of(tnode *t, uint32_t operands)
{
    bool vol = false;
    if (t->t_op == ID && t->t_sym && (t->t_sym->s_flags & (SF_ABSOLUTE | SF_EXTERNONLY)))
        vol = (t->t_sym->s_track & TR_SHARED) || (typeQualMask(t->t_type) & QUAL_VOLATILE);
    else if (t->t_op == STAR)
        vol = typeQualMask(t->t_type) & QUAL_VOLATILE;
    // Bit 1 stands for a side effect and bit 2 for a volatile access. An operator with an effect
    // on a volatile node reports both.
    const uint32_t e = vol ? 3 : 1, v = vol ? 2 : 0;
    const uint64_t dope = dopetab[t->t_op];
    if (dope & D_SIDEEFF) {
        bool counts = true;
        if (!(dope & D_CONTROL) && !(dope & DOPTYPE) && t->t_left) {
            const tnode *l = t->t_left;
            // With the graph complete, a store through a pointer without targets is reported and
            // then not counted as an effect. A store to a symbol in space_null is dropped
            // silently.
            if (pointGraphCompleted && l->t_op == STAR && (!l->t_left || targets_empty(l->t_left->t_point))) {
                const symbol *ps = l->t_left ? pointSymOf(l->t_left->t_point) : nullptr;
                alert_msg_once(1498, ps ? symName(ps) : "unknown");
                counts = false;
            } else if (l->t_op == ID && l->t_sym && space_null && l->t_sym->s_space == space_null) {
                counts = false;
            }
        }
        if (counts) {
            const uint32_t r = e | operands;
            t->t_flag |= r & 3;
            return r & 3;
        }
    }
    // Nodes whose own effect was cancelled also come here, so effects inside their operands still
    // count.
    const uint32_t r = v | operands;
    t->t_flag |= r & 3;
    // The 4 from a LABEL operand keeps NF_NOSIDE off this node, but it is cut from the returned
    // bits and so goes no further than the label's direct parent.
    if (r == 0)
        t->t_flag |= NF_NOSIDE;
    return r & 3;
}
}

uint32_t nodeSideEffects(tnode *tree)
{
    if (!tree)
        return 0;
    struct item {
        tnode *node;
        bool expanded;
    };
    std::vector<item> work{{tree, false}};
    std::vector<uint32_t> results;
    while (!work.empty()) {
        item &it = work.back();
        tnode *t = it.node;
        if (!it.expanded) {
            if (t->t_op == LABEL) {
                results.push_back(4);
                work.pop_back();
            } else if (t->t_flag & (NF_SIDEEFF | NF_VOLATILE | NF_NOSIDE)) {
                // A marked node answers from its flags without a walk. Whoever changes a tree
                // after this query must clear the marks above the change, or the old answer stays.
                results.push_back(t->t_flag & 3);
                work.pop_back();
            } else {
                // This must be set before the pushes, which can move the vector's storage and
                // leave the reference dangling.
                it.expanded = true;
                if (tnodeHasRight(t))
                    work.push_back({t->t_right, false});
                if (tnodeHasLeft(t))
                    work.push_back({t->t_left, false});
            }
            continue;
        }
        work.pop_back();
        uint32_t operands = 0;
        // Each operand left exactly one result, so popping as many as there are operands keeps the
        // result stack in step.
        for (int n = int(tnodeHasLeft(t)) + int(tnodeHasRight(t)); n > 0; n--) {
            operands |= results.back();
            results.pop_back();
        }
        results.push_back(side_effects_of(t, operands));
    }
    return results.back();
}

// ---- Symbols, calls and pointer targets ------------------------------------------------------
bool treeSymFlag(const tnode *node, uint64_t mask)
{
    // In spite of the name, this looks at the node, its callee and its left operand, not at the
    // whole tree below.
    if (node->t_sym && (node->t_sym->s_track & mask))
        return true;
    if (node->t_op == CALL) {
        if (node->t_left && node->t_left->t_sym && (node->t_left->t_sym->s_track & mask))
            return true;
        if (node->t_funptr && node->t_funptr->s_frame[0] && (node->t_funptr->s_frame[0]->s_track & mask))
            return true;
    }
    if (!tnodeHasLeft(node))
        return false;
    const tnode *l = node->t_left;
    // When the left operand is a dereference, the symbols the pointer may reach are asked instead.
    if (l->t_op == STAR && l->t_left)
        return pointAnyTargetFlag(l->t_left->t_point, mask, false);
    return false;
}

symbol *ptrAssignTarget(const tnode *node)
{
    switch (node->t_op) {
    case INCR:
    case DECR:
    case CALLASSIGN:
    case ASSIGN:
    case ASMOD:
    case ASAND:
    case ASMUL:
    case ASPLUS:
    case ASMINUS:
    case ASDIV:
    case ASLSHIFT:
    case ASRSHIFT:
    case ASXOR:
    case ASOR:
        break;
    default:
        return nullptr;
    }
    // Finds a const object that an assignment through a pointer may write to, or null. A
    // dereferenced address expression is left out, as is a pointer without a point node.
    const tnode *l = node->t_left;
    if (!l || l->t_op != STAR || !l->t_left || l->t_left->t_op == ADDR || !l->t_left->t_point)
        return nullptr;
    ptrset *targets = l->t_left->t_point->p_targets;
    if (!targets)
        return nullptr;
    symbol *found = nullptr;
    ptrset_iterBegin(targets);
    while (!found && ptrset_iterHasNext(targets)) {
        auto *p = reinterpret_cast<ptrnode *>(ptrset_iterNext(targets));
        if (p->p_sym && (typeQualMask(p->p_sym->s_type) & QUAL_CONST))
            found = p->p_sym;
    }
    // The loop can stop at the first hit, so the iteration is closed here explicitly.
    ptrset_iterEnd(targets, 0);
    return found;
}

bool callsNonReentrant(const tnode *node)
{
    // A call without a known function symbol is not counted.
    return node && node->t_op == CALL && node->t_funptr && !(node->t_funptr->s_track & TR_REENTRANT);
}

tnode *findNonReentrantCall(tnode *tree)
{
    return treeFind(tree, nullptr, [](const tnode *t, void *) { return callsNonReentrant(t); });
}

int cmpRegAssign(const tnode *a, const tnode *b)
{
    const bool ra = a->t_left && a->t_left->t_op == REG;
    const bool rb = b->t_left && b->t_left->t_op == REG;
    // The order is: assignments to other places, then register assignments without a non-reentrant
    // call on the right, then those with one. Register number and finally serial break ties, so
    // the sorted order does not depend on the input order.
    if (ra != rb)
        return ra ? 1 : -1;
    if (ra) {
        const bool ca = findNonReentrantCall(a->t_right) != nullptr;
        const bool cb = findNonReentrantCall(b->t_right) != nullptr;
        if (ca != cb)
            return ca ? 1 : -1;
        if (a->t_left->t_val != b->t_left->t_val)
            return a->t_left->t_val < b->t_left->t_val ? -1 : 1;
    }
    return a->t_serial < b->t_serial ? -1 : a->t_serial > b->t_serial ? 1 : 0;
}

bool nodeRefersToSym(const tnode *node, const symbol *sym)
{
    if (!node || node->t_op != ID || !node->t_sym)
        return false;
    const symbol *s = node->t_sym;
    if (s == sym)
        return true;
    // A frame symbol also matches an alias lying inside it: with a 6-byte frame, offset 4 matches
    // and 6 does not. The cast turns a negative offset into a large one, which fails the test.
    return (sym->s_flags & SF_FRAME) && (s->s_flags & SF_PBLOCKALIAS) && uint16_t(s->s_offset) < typeSize(sym->s_type);
}

bool nodeRefersToSymPred(const tnode *node, void *sym) { return nodeRefersToSym(node, static_cast<symbol *>(sym)); }

int symSerialCmp(const void *a, const void *b)
{
    // The arguments point to array elements, which are symbol pointers themselves. Serials are
    // compared, not subtracted, so a large difference cannot wrap.
    const auto *x = *static_cast<symbol *const *>(a);
    const auto *y = *static_cast<symbol *const *>(b);
    return x->s_serial < y->s_serial ? -1 : x->s_serial > y->s_serial ? 1 : 0;
}

uint32_t collectTreeSyms(const tnode *tree, ptrset *syms, ptrset *targets)
{
    // Bit 1 reports a dereference met before the graph was complete, so its targets are missing
    // from the sets; bit 2 reports a call; bit 4 reports a parameter or frame symbol of a function
    // other than cur_function.
    uint32_t flags = 0;
    std::vector<const tnode *> work;
    if (tree)
        work.push_back(tree);
    while (!work.empty()) {
        const tnode *t = work.back();
        work.pop_back();
        while (t) {
            const uint64_t arity = tnodeArity(t);
            if (arity == BINARY) {
                if (t->t_op == CALL)
                    flags |= 2;
                if (t->t_right)
                    work.push_back(t->t_right);
                t = t->t_left;
            } else if (arity == UNARY) {
                if (t->t_op == STAR) {
                    if (!pointGraphCompleted)
                        flags |= 1;
                    else if (t->t_left && t->t_left->t_point)
                        ptrset_add(targets, reinterpret_cast<uint64_t>(t->t_left->t_point));
                }
                t = t->t_left;
            } else {
                if (t->t_op == ID && t->t_sym) {
                    symbol *s = t->t_sym;
                    ptrset_add(syms, reinterpret_cast<uint64_t>(s));
                    if ((s->s_storage == STG_PARAM || (s->s_flags & SF_FRAME)) && s->s_owner != cur_function)
                        flags |= 4;
                }
                t = nullptr;
            }
        }
    }
    return flags;
}

void addPointerTargets(ptrset *dest, ptrset *pointers)
{
    ptrset_iterBegin(pointers);
    while (ptrset_iterHasNext(pointers)) {
        auto *p = reinterpret_cast<ptrnode *>(ptrset_iterNext(pointers));
        if (!p->p_targets)
            continue;
        // The iteration position is kept with the set, so a target set must not be the same set as
        // the outer one.
        ptrset_iterBegin(p->p_targets);
        while (ptrset_iterHasNext(p->p_targets)) {
            auto *targ = reinterpret_cast<ptrnode *>(ptrset_iterNext(p->p_targets));
            DB_ASSERT(targ->p_sym);
            if (targ->p_sym)
                ptrset_add(dest, reinterpret_cast<uint64_t>(symOwnerTop(targ->p_sym)));
        }
        ptrset_iterEnd(p->p_targets, 0);
    }
    ptrset_iterEnd(pointers, 0);
}

bool pointSameTargets(ptrnode *a, uint32_t level_a, ptrnode *b, uint32_t level_b)
{
    auto copy_of = [](ptrnode *p, uint32_t level) -> ptrnode * {
        ptrnode *c = p ? pointCopyOf(p, level) : nullptr;
        // A copy node is replaced by its owner's node, so that the same variable seen from two
        // levels compares as one.
        if (c && c->p_sym && (c->p_sym->s_flags & SF_COPYNODE) && c->p_sym->s_owner)
            c = symPoint(c->p_sym->s_owner);
        return c;
    };
    ptrnode *ca = copy_of(a, level_a), *cb = copy_of(b, level_b);
    // Two missing nodes agree; one missing node never matches a present one.
    if (!ca || !cb)
        return ca == cb;
    if (targets_empty(ca) && targets_empty(cb))
        return true;
    // Overlap is enough here: one common member of p_standsfor makes the two pointers agree.
    return ca->p_standsfor && cb->p_standsfor && ptrset_intersects(ca->p_standsfor, cb->p_standsfor);
}

uint32_t funcSignature(const symbol *fn)
{
    ctype *f = unqual(fn->s_type);
    DB_ASSERT(f && f->t_item == T_FTN);
    if (!f || f->t_item != T_FTN)
        return 0x18;
    const uint64_t q = typeQualMask(fn->s_type);
    const uint32_t parbytes = f->t_dim & 0xFF;
    uint32_t ret = f->t_sub ? typeSize(f->t_sub) : 0;
    // The return size sits in the low three bits, and 7 means seven bytes or more.
    uint32_t sig = (ret >= 7 ? 7 : ret) | 0x18;
    if (((fn->s_flags & SF_PARAM) || (f->t_flags & 0x40)) && parbytes)
        sig |= 0x20;
    if (mode_word & M_AUTOSTATIC)
        sig |= ((fn->s_flags & SF_AUTOSTATICFN) || (f->t_flags & 0x10)) ? 0x240 : 0x40;
    if (q & QUAL_NEAR)
        sig |= 0x80;
    if (q & 0x4)
        sig |= 0x100;
    // This catches qualifier bits from bit 15 upwards.
    if (q & ~uint64_t(0x7FFF))
        sig |= 0x400;
    // Parameter bytes start at bit 12. A 2-byte return with 3 parameter bytes and SF_PARAM, with
    // no qualifiers and M_AUTOSTATIC off, gives 0x1A, then 0x3A, and finally 0x303A.
    return sig | (parbytes << 12);
}
