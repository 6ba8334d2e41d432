// The least of the neighbours that the tree builder calls, until each of them
// stands. Weak, so that the owning module's definitions take their place.
#include <cstdio>
#include <map>

#include "codegen/front/buildseams.h"
#include "support/hash.h"
#include "support/stringcache.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/treepoint.h"
#include "codegen/front/types.h"
#include "support/vector.h"

namespace {

symbol *fake_of(std::map<uint64_t, symbol *> &cache, uint64_t key, ctype *type, uint64_t flags, uint64_t value)
{
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    symbol *s = symNewFake();
    s->s_type = type ? type : type_void;
    s->s_flags |= flags;
    s->s_value = value;
    cache.emplace(key, s);
    return s;
}

std::map<uint64_t, symbol *> abs_functions, abs_targets, protos, retvals;

uint64_t key_of(const void *p) { return uint64_t(reinterpret_cast<uintptr_t>(p)); }

ctype *return_type(symbol *fn)
{
    ctype *t = fn->s_type ? typeUnqual(fn->s_type) : nullptr;
    return t && t->t_item == T_FTN ? t->t_sub : type_void;
}

}    // namespace

__attribute__((weak)) ptrnode *symAddrPoint(symbol *sym) { return sym ? symPoint(sym) : nullptr; }
__attribute__((weak)) ptrnode *pointAddrOf(ptrnode *node) { return node; }
__attribute__((weak)) ptrnode *pointMember(symbol *member, ptrnode *node, uint32_t)
{
    return member ? symPoint(member) : node;
}
__attribute__((weak)) bool pointAddArc(ptrnode *, uint32_t, ptrnode *, uint32_t) { return false; }

__attribute__((weak)) symbol *symAbsFunction(uint64_t address, ctype *ftype)
{
    return fake_of(abs_functions, address, ftype, SF_ABSOLUTE, address);
}

__attribute__((weak)) symbol *symAbsCallTarget(uint64_t address, ctype *type, ctype *, int found)
{
    ctype *u = type ? typeUnqual(type) : nullptr;
    if (u && u->t_item == T_FTN)
        return symAbsFunction(found ? address : 0, type);
    // One dummy object per address; a computed address shares one more.
    uint64_t key = found ? address : ~uint64_t(0);
    return fake_of(abs_targets, key, type, SF_ABSOLUTE, found ? address : 0);
}

__attribute__((weak)) symbol *callTargetSym(tnode *called)
{
    if (!called)
        return nullptr;
    if (called->t_op == ID)
        return called->t_sym;
    if (called->t_op == STAR && called->t_left && called->t_left->t_point)
        return pointSymOf(called->t_left->t_point);
    return nullptr;
}

__attribute__((weak)) symbol *symFuncProto(symbol *fn)
{
    return fn ? fake_of(protos, key_of(fn), return_type(fn), 0, 0) : nullptr;
}

__attribute__((weak)) symbol *symRetval(symbol *fn)
{
    return fn ? fake_of(retvals, key_of(fn), return_type(fn), 0, 0) : nullptr;
}

__attribute__((weak)) tnode *symInitTree(symbol *) { return nullptr; }
__attribute__((weak)) bool symOnDataList(const symbol *, int) { return false; }

__attribute__((weak)) bool symHasAttr(const symbol *sym, const char *name)
{
    return sym && sym->s_attrs && hash_haskey(sym->s_attrs, sc_intern(name));
}

__attribute__((weak)) bool typeCheckPtrConv(ctype *, ctype *) { return true; }

// The whole-program stage keeps a call-graph record per called function.
#include "codegen/front/wholeprog.h"
__attribute__((weak)) callnode *callGraphNode(symbol *) { return nullptr; }

__attribute__((weak)) uint32_t funcArgFudge(const symbol *) { return 0; }

// An auto of the function named after it and the temporary's serial.
__attribute__((weak)) symbol *symReuseTemp(symbol *fn, tnode *tree)
{
    symbol *t = symNewFake();
    t->s_class = VAR;
    t->s_storage = STG_AUTO;
    t->s_owner = fn;
    t->s_type = tree && tree->t_type ? typeUnqual(tree->t_type) : type_int;
    if (fn) {
        char name[64];
        std::snprintf(name, sizeof name, "%s$%u", fn->s_basename ? fn->s_basename : "", unsigned(t->s_serial));
        t->s_basename = t->s_callname = sc_intern(name);
        if (!fn->s_autolist)
            fn->s_autolist = VEC_CREATE();
        vec_append(fn->s_autolist, t);
    }
    return t;
}
