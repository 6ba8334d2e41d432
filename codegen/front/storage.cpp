// Storage choice, frames, parameters, prototypes and temporaries.
#include "codegen/front/storage.h"

#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "device/chipinfo.h"

#include "codegen/front/backend.h"
#include "codegen/front/build.h"
#include "codegen/front/datalists.h"
#include "codegen/front/decl.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "codegen/front/optimise.h"
#include "codegen/front/placement.h"
#include "codegen/front/pointgraph.h"
#include "codegen/front/reader.h"
#include "codegen/front/reader_seams.h"
#include "codegen/front/spaces.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "codegen/front/wholeprog.h"
#include "support/alert.h"
#include "support/bitset.h"
#include "support/ptrset.h"
#include "support/stringcache.h"
#include "support/vector.h"
#include "support/wexdebug.h"

namespace {
// A marker known by its address alone. It lets symChooseSpace tell "nothing has room" apart from
// null, which it returns for objects that get no space, such as functions.
varspace noroom_marker;
}
varspace *const space_noroom = &noroom_marker;
// Null until section_space makes the first space for a named section.
vector *section_spaces;

namespace {

bool is_function(const symbol *s)
{
    const ctype *t = typeUnqual(s->s_type);
    return t && t->t_item == T_FTN;
}

bool is_global(const symbol *s) { return s->s_storage == STG_EXTERN || s->s_storage == STG_STATIC; }

bool is_const(const symbol *s) { return (typeQualMask(s->s_type) & QUAL_CONST) != 0; }

bool is_pointer(ctype *t)
{
    const ctype *u = typeUnqual(t);
    return u && u->t_item == T_PTR;
}

// Looks through one pointer level, so a pointer to a pointer to a function answers false.
bool is_ptr_to_ftn(ctype *t)
{
    const ctype *u = typeUnqual(t);
    if (!u || u->t_item != T_PTR)
        return false;
    const ctype *target = typeUnqual(u->t_sub);
    return target && target->t_item == T_FTN;
}

// The message position of a symbol for the length of a scope.
struct position_guard {
    // The member initialisers run before the constructor body, so the old position is saved before
    // symSetMsgPosIfKnown moves it.
    const char *file = cur_file;
    unsigned line = cur_line;
    explicit position_guard(const symbol *sym) { symSetMsgPosIfKnown(sym); }
    ~position_guard()
    {
        cur_file = file;
        cur_line = line;
        // The alert code is handed the address of the global cur_line, not of the guard's own
        // copy, which is gone once the scope ends.
        alert_set_position(cur_file && cur_file[0] ? cur_file : nullptr, &cur_line, nullptr, nullptr);
    }
};

// The psect kind of a symbol's data list (0: on none of them).
uint32_t section_kind(const symbol *sym)
{
    uint32_t kind;
    // Each list pointer is tested first because a symbol on no list would otherwise match a list
    // that is still null.
    if (sym->s_datalist && sym->s_datalist == bss_list)
        kind = 0x1;
    else if (sym->s_datalist && sym->s_datalist == idata_list)
        kind = 0x20;
    else if (sym->s_datalist && sym->s_datalist == nv_list)
        kind = 0x40;
    else
        return 0;
    const uint64_t q = typeQualMask(sym->s_type);
    // Qualifier bits are added to the list bit, so a plain bit variable on bss_list gives 0x1 |
    // 0x80 = 0x81. section_space reads these bits back, and symChooseSpace compares the whole
    // value.
    if (q & QUAL_EEPROM)
        kind |= 0x100;
    if (typeIsBit(sym->s_type))
        kind |= 0x80;
    if (q & QUAL_FAR)
        kind |= 0x200;
    return kind;
}

psect_kind *section_psect(const char *name, uint32_t id, bool bit, const char *flags)
{
    psect_kind *p = static_cast<psect_kind *>(mem_alloc(sizeof(psect_kind)));
    p->p_name = sc_intern(name);
    p->p_kind = bit ? 1 : 2;
    // A bit psect keeps the base identifier with PSECT_BIT added. Without CG_ZIM18, PSECT_BSS is
    // 24 (0x18), so its bit variant is 0x1018.
    p->p_id = id | (bit ? uint32_t(PSECT_BIT) : 0u);
    p->p_flags = flags;
    return p;
}

// A named section's own space, made for the first kind of object put there.
varspace *section_space(lex_section *sec, uint32_t kind)
{
    const bool bit = kind & 0x80;
    varspace *s = varspaceNewFull(sec->name, bit ? 1 : 8, nullptr, 1, VS_SECTION | (bit ? uint32_t(VS_BIT) : 0u));
    s->v_size = 0x8FFFFFF;
    s->v_base = 0;
    s->v_qualbits = 0;
    const char *flags = sc_printf("space=%d%s", 1, bit ? ",bit" : "");
    // Initialised objects need two psects: the section itself for the running data and an image
    // named with a leading "i". A section "tab" gives "tab" and "itab". The image is a byte psect
    // in space 0 even when the data are bits.
    if (kind & 0x20) {
        s->v_data = section_psect(sec->name, PSECT_DATA, bit, flags);
        s->v_idata = section_psect(sc_printf("i%s", sec->name), PSECT_IDATA, false, sc_printf("space=%d", 0));
    } else if (kind & 0x40) {
        s->v_nv = section_psect(sec->name, PSECT_NV, bit, flags);
    } else {
        // The caller passes a kind that is not 0, so what is left here is the uninitialised list
        // (0x1).
        s->v_bss = section_psect(sec->name, PSECT_BSS, bit, flags);
    }
    if (!section_spaces)
        section_spaces = VEC_CREATE();
    vec_append(section_spaces, s);
    // The space and its kind are kept on the section. Later objects of the same kind share the
    // space, and symChooseSpace compares other kinds with the stored one.
    sec->space = s;
    sec->kind = kind;
    space_classAttrs(sec);
    return s;
}

// One walk of a candidate list (keep mode as described for symChooseSpace).
varspace *walk(symbol *sym, vector *list)
{
    // While keep is set, the walk passes over spaces other than the present one unless
    // space_noAttrs accepts them, so a symbol tends to stay where it is. The first time the
    // present space cannot hold the symbol, SF_SPACELOST is set and the walk considers the list
    // from its start.
    bool keep = false;
    varspace *present = sym->s_space;
    if (present && vec_indexOf(list, present) != 0xFFFFFFFFu) {
        if (spaceCanHold(present, sym) || (sym->s_flags & SF_SPACELOST))
            keep = true;
        else
            sym->s_flags |= SF_SPACELOST;
    }
    for (uint32_t i = 0; i < vec_size(list); i++) {
        varspace *s = static_cast<varspace *>(vec_get(list, i));
        if (keep && s != present && !space_noAttrs(sym, s))
            continue;
        if (spaceCanHold(s, sym))
            return s;
        // A space that was considered and had no room ends keep mode, so the spaces after it are
        // tried without the filter. Those skipped earlier are not tried again: with the list A, B,
        // C, present space B and SF_SPACELOST set, A may be skipped, B fails and C is tried.
        keep = false;
    }
    return nullptr;
}

}    // namespace

// ---- spaces -------------------------------------------------------------------------

// A space chosen while declarations are read: an object that fits nowhere
// yet is left without one and reported by the placement passes, which see
// the whole program.
static varspace *first_choice(symbol *sym)
{
    varspace *s = symChooseSpace(sym, false);
    return s == space_noroom ? nullptr : s;
}

// The storage class must be set before this call, since it decides the branch. A local of a
// reentrant function goes to the stack space without a search. Static and extern objects are
// placed as they are elsewhere, with constants in code space.
void symSetSpace(symbol *sym)
{
    symbol *fn = symOwnerFunc(sym);
    const bool global = is_global(sym);
    if (fn && (fn->s_track & TR_REENTRANT)) {
        if (global)
            sym->s_space = is_const(sym) ? space_code : first_choice(sym);
        else
            sym->s_space = space_stack;
        return;
    }
    sym->s_space = global && is_const(sym) ? space_code : first_choice(sym);
}

// Answers a space, null for symbols that get none, or space_noroom when nothing fits and report is
// false. With report set, a failed search gives message 1250 and null, so a caller that reports
// need not test for the marker.
varspace *symChooseSpace(symbol *sym, bool report)
{
    position_guard at(sym);
    if (lex_section *sec = static_cast<lex_section *>(sym->s_section)) {
        if (const uint32_t kind = section_kind(sym)) {
            if (!sec->space)
                return section_space(sec, kind);
            // A section whose kind is still 0 accepts an object of whatever kind.
            if (sec->kind == kind || sec->kind == 0)
                return sec->space;
            // After the message the search goes on below, so an object that does not suit its
            // section can still get an ordinary space.
            alert_msg_once(1435, sym->s_basename, sec->name);
        }
    }
    if (is_function(sym))
        return nullptr;
    const uint64_t bankbits = symBankQual(sym);
    // An external-only symbol is given a space only if it has an absolute address or bank
    // qualifiers.
    if ((sym->s_flags & SF_EXTERNONLY) && !(sym->s_flags & SF_ABSOLUTE) && !bankbits)
        return nullptr;

    const bool bit = typeIsBit(sym->s_type);
    // The size serves the message at the end; whether the object fits is decided by spaceCanHold
    // inside walk.
    const uint32_t size = bit ? 1 : typeSize(sym->s_type);
    vector *list = nullptr;
    if (bit)
        list = bit_spaces;
    else if (addrqual_policy != 1 && bankbits)
        list = varspaceForQual(uint32_t(bankbits));
    const bool global = is_global(sym);
    // Also reached when the bank qualifiers match no space or there is no list of bit spaces. The
    // object then takes the ordinary list for its storage class.
    if (!list)
        list = global ? glob_spaces() : cstack_spaces;

    varspace *found = walk(sym, list);
    // An object whose qualified banks are full falls back to the ordinary list. Bits do not, and
    // policy 4 forbids it, so for those a failed first walk is final.
    if (!found && list != space_list && !bit && addrqual_policy != 4) {
        vector *wider = global ? glob_spaces() : cstack_spaces;
        if (wider != list)
            found = walk(sym, wider);
    }
    if (found)
        return found;
    if (sym->s_flags & SF_ABSOLUTE) {
        // An absolute object that no space could hold goes to space_abs. If its present space is
        // already marked VS_ABS, it is treated as having no room instead.
        if (!(sym->s_space && (sym->s_space->v_flags & VS_ABS)))
            return space_abs;
    }
    if (!report)
        return space_noroom;
    alert_msg(1250, long(size), size == 1 ? "" : "s", sym->s_basename);
    return nullptr;
}

// ---- frames ---------------------------------------------------------------------------

namespace {

// Where a reentrant function's return value sits below its parameters.
uint16_t reentrant_retval_offset(symbol *fn, ctype *ret)
{
    // The 16-bit value is read as signed, so 0xFFFC counts as -4. typeAlign answers a mask, not a
    // size: a 2-byte alignment is 1, which makes the unit below 2.
    const int32_t S = int16_t(uint16_t(func_reentVariadic(fn)));
    const int32_t s = int32_t(typeSize(ret));
    const int32_t a = int32_t(typeAlign(ret));
    int32_t v = S - s - a;
    const int32_t unit = a + 1;
    // Rounded down towards minus infinity.
    int32_t q = v / unit;
    // Division in C++ cuts towards zero, so a negative value with a remainder needs one step more.
    // With S = -4, size 2 and mask 1, v is -7; -7 / 2 gives -3, corrected to -4, and the offset is
    // -8, stored as 0xFFF8.
    if (v % unit != 0 && v < 0)
        q--;
    return uint16_t(q * unit);
}

const char *frame_name(symbol *block, symbol *fn, const char *prefix, const char *callname)
{
    const char *name = sc_printf("%s%s", prefix, callname);
    if (is_global(fn)) {
        // For an extern or static function the block is entered under its name. If a different
        // symbol comes back, the name is already in use and the block takes one built from
        // symClashName.
        symbol *other = symLocalNameAdd(block, name);
        if (other && other != block)
            name = sc_printf("%s%s", prefix, symClashName(block));
    }
    return name;
}

// Falls back to void for a symbol that is not a function, so the offset calculation has a type to
// measure.
ctype *return_type(symbol *fn)
{
    ctype *t = typeUnqual(fn->s_type);
    return t && t->t_item == T_FTN && t->t_sub ? t->t_sub : type_void;
}

}    // namespace

void symMakeFrameSyms(symbol *fn)
{
    const char *callname = is_function(fn) && fn->s_callname && fn->s_callname[0] ? fn->s_callname : fn->s_basename;
    symbol *p = symNewFake();
    p->s_level = fn->s_level;
    p->s_owner = fn;
    p->s_storage = STG_PARAM;
    fn->s_frame[0] = p;
    symSetSpace(p);
    if (fn->s_track & TR_REENTRANT)
        p->s_offset = reentrant_retval_offset(fn, return_type(fn));
    else if (fn->s_flags & SF_ABSFAKE)
        p->s_flags |= SF_ABSOLUTE;
    p->s_callname = callname;
    p->s_basename = frame_name(p, fn, "?", callname);
    p->s_flags |= SF_FRAME;
    p->s_class = VAR;
    // The block has the type of the prototype symbol, which is the return type with pointers,
    // functions and arrays stripped. symRetval relies on it for the size of the value.
    p->s_type = symFuncProto(fn)->s_type;
    symApplyAttrs(p);

    symbol *a = symNewFake();
    a->s_level = fn->s_level;
    a->s_owner = fn;
    a->s_callname = callname;
    a->s_storage = STG_AUTO;
    fn->s_frame[1] = a;
    symSetSpace(a);
    a->s_track |= p->s_track & TR_REENTRANT;
    a->s_basename = frame_name(a, fn, "??", callname);
    a->s_flags |= SF_FRAME;
    a->s_class = VAR;
    symApplyAttrs(a);
}

void symEnsureFrameSyms(symbol *fn)
{
    // If either block is missing, both are made again.
    if (fn && (!fn->s_frame[0] || !fn->s_frame[1]))
        symMakeFrameSyms(fn);
}

symbol *symRetval(symbol *fn)
{
    if (!fn)
        return nullptr;
    symEnsureFrameSyms(fn);
    symbol *p = fn->s_frame[0];
    // The offset is worked out again on each call, so it follows the current answer of
    // func_reentVariadic and the block's current type rather than those at the time the block was
    // made.
    if (fn->s_track & TR_REENTRANT)
        p->s_offset = reentrant_retval_offset(fn, p->s_type);
    return p;
}

symbol *symAutoBase(symbol *fn)
{
    if (!fn)
        return nullptr;
    symEnsureFrameSyms(fn);
    return fn->s_frame[1];
}

// ---- parameters -------------------------------------------------------------------------

void symBuildParamList(symbol *sym)
{
    // Replaces whatever list the symbol had with a new one. It stays empty when no pointer to a
    // function is found; the parameters of a plain function come from symMakeParams.
    sym->s_paramlist = VEC_CREATE();
    ctype *t = sym->s_type;
    ctype *ftn = nullptr;
    // Peels arrays, pointers and functions until a pointer to a function appears, so an array of
    // callbacks gets the parameters of its elements. A function that returns such a pointer gets
    // the parameters of the returned pointer, not its own.
    while (t) {
        ctype *u = typeUnqual(t);
        if (!u)
            break;
        if (u->t_item == T_PTR) {
            ctype *target = typeUnqual(u->t_sub);
            if (target && target->t_item == T_FTN) {
                ftn = target;
                break;
            }
        }
        if (u->t_item != T_PTR && u->t_item != T_FTN && u->t_item != T_ARRAY)
            break;
        t = u->t_sub;
    }
    if (ftn) {
        varspace *space = sym->s_frame[0] ? sym->s_frame[0]->s_space : nullptr;
        for (uint32_t i = 0; i < vec_size(ftn->t_list); i++) {
            symbol *p = symNewFake();
            p->s_basename = p->s_callname = sc_printf("%s$%d", sym->s_basename, int(i));
            p->s_type = static_cast<ctype *>(vec_get(ftn->t_list, i));
            p->s_storage = STG_PARAM;
            p->s_owner = sym;
            p->s_space = space;
            vec_append(sym->s_paramlist, p);
            p->s_passreg = uint32_t(param_isInW(p, i));
            // A parameter that is itself a callback gets its own list, and the names nest: the
            // first parameter of cb is "cb$0", and that one's second parameter is "cb$0$1".
            if (is_ptr_to_ftn(p->s_type))
                symBuildParamList(p);
        }
    }
    sym->s_callname = sym->s_basename;
}

void symEnsureParamList(symbol *sym)
{
    if (sym && !sym->s_paramlist)
        symBuildParamList(sym);
}

void symMakeParams(symbol *fn)
{
    // Parameters are appended to an existing list, so this is for a function whose parameters are
    // not on it yet.
    if (!fn->s_paramlist)
        fn->s_paramlist = VEC_CREATE();
    ctype *ft = typeUnqual(fn->s_type);
    if (ft && ft->t_item == T_FTN)
        for (uint32_t i = 0; i < vec_size(ft->t_list); i++) {
            symbol *p = symNewFake();
            p->s_basename = p->s_callname = sc_printf("%s$%u", fn->s_basename, i);
            p->s_type = static_cast<ctype *>(vec_get(ft->t_list, i));
            p->s_storage = STG_PARAM;
            p->s_owner = fn;
            vec_append(fn->s_paramlist, p);
            symSetSpace(p);
        }
    // Layout comes last because an offset depends on the sizes of the parameters before it.
    symLayoutParams(fn);
}

// Gives the parameters registers or offsets and answers the bytes used by those in memory. It may
// be run again when types or registers change: the register set is cleared and the offsets are
// counted from zero.
uint32_t symLayoutParams(symbol *fn)
{
    symEnsureFrameSyms(fn);
    symbol *block = fn->s_frame[0];
    varspace *pspace = block->s_space;
    bitset_clear(&fn->s_usedregs);
    const bool reentrant = fn->s_track & TR_REENTRANT;
    uint32_t running = 0;
    for (uint32_t i = 0; i < vec_size(fn->s_paramlist); i++) {
        symbol *p = static_cast<symbol *>(vec_get(fn->s_paramlist, i));
        p->s_storage = STG_PARAM;
        p->s_track |= TR_PARAM;
        p->s_flags = (p->s_flags | SF_PARAM) & ~uint64_t(SF_PARAMALIAS);
        // The pointer size follows the pointer's node, so it has to be settled before the size is
        // read below.
        if (is_pointer(p->s_type))
            p->s_type = typeSetPointerSize(p->s_type, p->s_point);
        p->s_paramidx = 0;
        p->s_reg = uint32_t(param_isInW(p, i));
        // A parameter passed in a register is treated as an automatic variable from here on. It
        // takes no room in the block, and its register is marked as used by the function.
        if (p->s_reg) {
            p->s_track = (p->s_track & ~uint64_t(TR_REGSTATE)) | TR_REGVAR | TR_INREG;
            bitset_add(&fn->s_usedregs, p->s_reg);
            p->s_storage = STG_AUTO;
        } else {
            p->s_flags |= SF_PARAMALIAS;
            p->s_track = (p->s_track & ~uint64_t(TR_REGSTATE)) | TR_STORAGE;
            const uint32_t size = typeSize(p->s_type), mask = typeAlign(p->s_type);
            if (reentrant) {
                // Reentrant offsets run downwards, so the parameter's own size is added before
                // rounding. Parameters of 1 and 2 bytes with masks 0 and 1 give running totals 1
                // and then (1 + 2 + 1) & ~1 = 4, and lie 1 and 4 below the base.
                running = (running + size + mask) & ~mask;
                p->s_offset = uint16_t(func_reentVariadic(fn) - running - (fn->s_vastart ? 0 : fn->s_argfudge));
            } else {
                // The offset is counted from the start of the block, so the parameter must lie in
                // the block's space.
                if (p->s_space != pspace)
                    p->s_space = pspace;
                // Offsets in a fixed block run upwards, so rounding comes before the parameter and
                // its size is added after. Sizes 1 and 2 with masks 0 and 1 give offsets 0 and 2
                // and a total of 4.
                running = (running + mask) & ~mask;
                p->s_offset = uint16_t(block->s_offset + fn->s_argfudge + running);
                running += size;
            }
        }
        p->s_passreg = p->s_reg;
    }
    return running;
}

uint32_t funcArgFudge(const symbol *fn) { return fn ? fn->s_argfudge : 0; }

symbol *symFuncProto(symbol *sym)
{
    if (!sym)
        return nullptr;
    if (sym->s_proto)
        return sym->s_proto;
    symbol *proto = symNewFake();
    proto->s_basename = proto->s_callname = sc_printf("sp_%s", sym->s_basename);
    proto->s_storage = sym->s_storage;
    proto->s_level = 0;
    proto->s_owner = sym->s_owner;
    // The prototype is its own prototype, so asking for the prototype of one returns it instead of
    // making another.
    proto->s_proto = proto;
    proto->s_space = sym->s_space;
    sym->s_proto = proto;
    ctype *t = typeUnqual(sym->s_type);
    while (t && t->t_item == T_PTR)
        t = typeUnqual(t->t_sub);
    t = typeStripFtnArray(t);
    if (is_pointer(t))
        t = typeDerive(typeUnqual(t)->t_sub, T_PTR);
    // A pointer result is derived afresh from its target, which leaves out qualifiers on the
    // pointer itself. When no type is left, void stands in.
    proto->s_type = t ? t : type_void;
    if (!proto->s_paramlist)
        symBuildParamList(proto);
    return proto;
}

// ---- temporaries --------------------------------------------------------------------------

void symMakeTemp(symbol *temp, symbol *fn, tnode *tree, bool listed)
{
    temp->s_basename = temp->s_callname = sc_printf("%s$%d", fn->s_basename, int(temp->s_serial));
    // A temporary made again serves a new statement: that its stores went
    // unread before says nothing of these (they would be dropped).
    temp->s_track &= ~uint64_t(TR_NEVERREAD);
    temp->s_class = VAR;
    temp->s_storage = STG_AUTO;
    temp->s_owner = fn;
    temp->s_type = tree && tree->t_type ? tree->t_type : type_void;
    // In a reentrant function a temporary goes to the stack at once; otherwise its space is not
    // chosen here.
    if (fn->s_track & TR_REENTRANT)
        temp->s_space = space_stack;
    const bool pointer = is_pointer(temp->s_type);
    if (pointer) {
        symPoint(temp);
        if (is_ptr_to_ftn(temp->s_type))
            symBuildParamList(temp);
    }
    // A bit temporary is widened to an unsigned type of one byte.
    if (typeIsBit(temp->s_type))
        temp->s_type = typeFindBasic(1, ARITH_UNSIGNED);
    // A reused temporary comes through here again, so it must not be listed twice.
    vec_addUnique(fn->s_autolist, temp);
    if (listed) {
        if (!fn->s_temps)
            fn->s_temps = VEC_CREATE();
        vec_addUnique(fn->s_temps, temp);
    }
    // Once the pointer graph is complete, the new temporary has to take the flags, target size and
    // targets straight from the tree it stands for.
    if (pointer && pointGraphCompleted && tree) {
        ptrnode *n = symPoint(temp);
        ptrset_add(point_nodes, reinterpret_cast<uintptr_t>(n));
        if (ptrnode *from = tree->t_point) {
            ptrset_unionWith(n->p_flags, from->p_flags);
            n->p_targetsize = from->p_targetsize;
            pointAddTargets(n, from->p_targets);
        }
        // The size is changed on a fresh copy, because the type came from the tree and may be
        // shared. It is read from the node after the targets were added, since they can decide it.
        ctype *p = typeCopyFresh(typeUnqual(temp->s_type));
        p->t_size = pointSize(n);
        temp->s_type = p;
    }
    symApplyAttrs(temp);
}

symbol *symNewTemp(symbol *fn, tnode *tree, bool listed)
{
    symbol *t = symNewFake();
    symMakeTemp(t, fn, tree, listed);
    return t;
}

symbol *symReuseTemp(symbol *fn, tnode *tree)
{
    static std::map<std::pair<symbol *, uint32_t>, symbol *> *temps;
    if (!temps)
        temps = new std::map<std::pair<symbol *, uint32_t>, symbol *>;
    // The key is the function and its running count. When s_tempcount is set back to 0, the next
    // request gets the function's first temporary again, remade for the new tree. The reference
    // points into the map, so a new symbol is stored there directly.
    symbol *&t = (*temps)[{fn, fn->s_tempcount}];
    if (!t)
        t = symNewFake();
    symMakeTemp(t, fn, tree, false);
    fn->s_tempcount++;
    return t;
}

// ---- absolute objects and call targets ------------------------------------------------------

symbol *symNewAbsArray(const char *name, uint64_t quals, uint32_t length, uint64_t address)
{
    symbol *s = symNewFake();
    s->s_basename = s->s_lexname = sc_intern(name);
    s->s_storage = STG_EXTERN;
    ctype *array = typeDerive(typeFindBasic(1, ARITH_UNSIGNED), T_ARRAY);
    typeSetDim(array, length);
    s->s_type = quals ? typeQualify(array, quals) : array;
    // SF_ABSFAKE matters later as well: symMakeFrameSyms makes the parameter block of such a
    // function absolute too, unless the function is reentrant.
    s->s_flags |= SF_ABSFAKE | SF_ABSOLUTE;
    s->s_value = address;
    symApplyAttrs(s);
    return s;
}

symbol *symAbsFunction(uint64_t address, ctype *ftype)
{
    // One placeholder per address, ordered by the full address.
    static std::map<uint64_t, symbol *> *placeholders;
    if (!placeholders)
        placeholders = new std::map<uint64_t, symbol *>;
    auto it = placeholders->find(address);
    if (it != placeholders->end()) {
        symbol *f = it->second;
        // Two calls through one address with different types are reported. Address 0 is left out
        // because callTargetSym uses it for call targets it cannot name, which may differ in type.
        if (address != 0 && ftype && !typeEqual(f->s_type, ftype))
            alert_msg_once(1098, sc_printf("Function @ absolute address 0x%llX", static_cast<unsigned long long>(address)),
                           f->s_filename ? f->s_filename : "", int(f->s_line));
        return f;
    }
    symbol *f = symNewAbsArray("Absolute function", QUAL_CONST, 1, address);
    (*placeholders)[address] = f;
    // The symbol begins as a one-element array. Its real type must be in place before
    // symMakeParams, which reads the parameter types from it.
    f->s_type = ftype ? ftype : type_void;
    f->s_paramlist = VEC_CREATE();
    f->s_calls = callGraphNode(f);
    symMakeParams(f);
    vec_clear(f->s_autolist);
    // Whatever space it has by now is dropped and chosen again under the new type. A function type
    // without const ends with none, as symChooseSpace gives functions no space.
    f->s_space = nullptr;
    symSetSpace(f);
    symApplyAttrs(f);
    return f;
}

symbol *symAbsCallTarget(uint64_t address, ctype *type, ctype *type2, int)
{
    const ctype *u = typeUnqual(type);
    if (u && u->t_item == T_FTN)
        return symAbsFunction(address, type);
    // A target that is not of function type keeps just the low 32 bits of its address, while the
    // function path above uses all 64.
    return dummy_targetSym(type, type2, uint32_t(address), 0);
}

namespace {
// Whether a function may be called as the called type says. Declaration
// records give parameter types to functions only, so the function type
// below a pointer read from intermediate code has no parameter list: it
// stands for every function of its return type.
bool of_called_type(ctype *fn, ctype *want)
{
    if (!want)
        return false;
    if (typeEqual(fn, want))
        return true;
    ctype *f = typeUnqual(fn), *w = typeUnqual(want);
    return f && w && f->t_item == T_FTN && w->t_item == T_FTN && vec_size(w->t_list) == 0 &&
           (w->t_dim & 0xFF) == 0 && typeEqual(f->t_sub, w->t_sub);
}
}    // namespace

// Finds the symbol a call goes to. A plain name is its own answer. A call through a pointer takes
// the first target of matching type; failing that, it takes the pointer's own symbol before the
// pointer graph is complete, and the placeholder at address 0 afterwards.
symbol *callTargetSym(tnode *called)
{
    if (!called)
        return nullptr;
    if (called->t_op == ID)
        return called->t_sym;
    if (called->t_op != STAR || !called->t_left) {
        DB_ASSERT(!"tp->t_op == STAR");
        return nullptr;
    }
    tnode *ptr = called->t_left;
    ptrnode *node = ptr->t_point;
    ctype *want = called->t_type;
    auto of_type = [&](symbol *s) { return of_called_type(s->s_type, want); };
    // With several possible targets, the functions that one call may reach are recorded as
    // partners of each other. The placeholder at address 0 is left out.
    if (pointGraphCompleted && node && ptrset_size(node->p_targets) > 1) {
        vector *targets = ptrset_toVector(node->p_targets);
        std::vector<symbol *> taken;
        for (uint32_t i = 0; i < vec_size(targets); i++) {
            symbol *f = static_cast<ptrnode *>(vec_get(targets, i))->p_sym;
            if (f && is_function(f) && !((f->s_flags & SF_ABSOLUTE) && f->s_value == 0) && of_type(f))
                taken.push_back(symIntlevelCopy(f, cur_intlevel));
        }
        vec_destroy(targets);
        // First every taken function is linked with all the others, so A, B and C give A the
        // partners B and C. The next loop then takes links away.
        for (symbol *f : taken) {
            if (!f->s_partners)
                f->s_partners = ptrset_create(nullptr);
            for (symbol *g : taken)
                if (g != f)
                    ptrset_add(f->s_partners, reinterpret_cast<uintptr_t>(g));
        }
        for (symbol *f : taken) {
            // A function with s_levels set drops partners of another type and those whose own
            // s_levels differs. A partner of the same type with s_levels unset is kept.
            if (!f->s_levels)
                continue;
            for (symbol *g : taken)
                if (g != f && (!typeEqual(g->s_type, f->s_type) || (g->s_levels && g->s_levels != f->s_levels)))
                    ptrset_remove(f->s_partners, reinterpret_cast<uintptr_t>(g));
        }
    }
    if (node && node->p_targets) {
        vector *targets = ptrset_toVector(node->p_targets);
        symbol *found = nullptr;
        for (uint32_t i = 0; !found && i < vec_size(targets); i++) {
            symbol *f = static_cast<ptrnode *>(vec_get(targets, i))->p_sym;
            // Helpers are passed over, but a target that is itself a pointer to a function may
            // answer here, unlike in the partner search above.
            if (f && !(f->s_flags & SF_HELPER) && (is_function(f) || is_ptr_to_ftn(f->s_type)) && of_type(f))
                found = f;
        }
        vec_destroy(targets);
        if (found)
            return pointGraphCompleted ? symIntlevelCopy(found, cur_intlevel) : found;
    }
    // Before the graph is complete more targets may still turn up, so no placeholder is made; the
    // answer can be null when the node has no symbol.
    if (!pointGraphCompleted) {
        symbol *s = node ? pointSymOf(node) : nullptr;
        if (s)
            symEnsureParamList(s);
        return s;
    }
    ctype *pointee = is_pointer(ptr->t_type) ? typeUnqual(ptr->t_type)->t_sub : want;
    symbol *f = symAbsFunction(0, pointee);
    symEnsureParamList(f);
    // The placeholder for address 0 is shared, so its type is set again for a call through a
    // pointer variable. Callers should not expect it to keep that type past the next such call.
    if (ptr->t_op == ID && ptr->t_sym && is_pointer(ptr->t_sym->s_type))
        f->s_type = typeUnqual(ptr->t_sym->s_type)->t_sub;
    return f;
}

// ---- register variables ---------------------------------------------------------------------

tnode *symLoadTree(symbol *sym, uint32_t reg)
{
    // A variable already in this register gives an EMPTY node rather than null, so the caller has
    // a tree to use in both cases.
    if ((sym->s_track & TR_INREG) && sym->s_reg == reg) {
        tnode *e = nodeAlloc();
        e->t_op = EMPTY;
        e->t_type = type_void;
        return e;
    }
    if (!suppress_output) {
        sdbCurLine();
        sdbSymbol(sym, 3);
        if (asm_comments)
            out_printf("; %s loaded to %s\n", sym->s_basename, reg_name(reg));
    }
    return treeOptimise(buildtree(ASSIGN, nodeRegOf(sym, reg), nodeId(sym)));
}

tnode *symStoreTree(symbol *sym, uint32_t reg)
{
    // The line is saved because the debug records and the tree building below may move it, and the
    // caller goes on with its own line.
    const unsigned line = cur_line;
    sdbLineSync();
    if (!suppress_output) {
        sdbSymbol(sym, 2);
        if (asm_comments)
            out_printf(";%s stored from %s\n", sym->s_basename, reg_name(reg));
    }
    tnode *t = treeOptimise(buildtree(ASSIGN, nodeId(sym), nodeRegOf(sym, reg)));
    cur_line = line;
    return t;
}

tnode *symIndirectStoreTree(symbol *ptr, tnode *value)
{
    return treeOptimise(buildtree(ASSIGN, buildtree(STAR, nodeId(ptr), nullptr), value));
}

void symReloadAll(void)
{
    symbol *fn = cur_function;
    if (!fn)
        return;
    for (uint32_t i = 0; i < vec_size(fn->s_autolist); i++) {
        symbol *a = static_cast<symbol *>(vec_get(fn->s_autolist, i));
        // Picks the register variables of the current block that are not in their registers at the
        // moment.
        if (a->s_level != block_level || (a->s_track & (TR_REGVAR | TR_INREG)) != TR_REGVAR)
            continue;
        // TR_INREG is set after this call, because symLoadTree answers with an EMPTY node for a
        // variable that already has it.
        treeFree(symLoadTree(a, a->s_reg));
        a->s_track |= TR_INREG;
    }
}

// ---- comparators and queries ------------------------------------------------------------------

int symCompareSerial(const symbol *a, const symbol *b)
{
    if (a == b)
        return 0;
    // A null symbol and one without a name sort after all named ones and are equal to each other,
    // so the name comparison at the end never sees a null.
    const bool a_last = !a || !a->s_basename, b_last = !b || !b->s_basename;
    if (a_last != b_last)
        return a_last ? 1 : -1;
    if (a_last)
        return 0;
    if (a->s_serial != b->s_serial)
        return a->s_serial < b->s_serial ? -1 : 1;
    return std::strcmp(a->s_basename, b->s_basename);
}

bool symIsReferencedData(const symbol *sym)
{
    // Absolute and volatile objects count as referenced even with a use count of 0. An object in a
    // space marked VS_NOPLACE is still turned down, while one without a space is not.
    const bool wanted = sym->s_usecount || (sym->s_flags & (SF_ABSOLUTE | 0x1000)) ||
                        (typeQualMask(sym->s_type) & QUAL_VOLATILE);
    return wanted && !(sym->s_space && (sym->s_space->v_flags & VS_NOPLACE));
}

bool funcCheckProfileStack(symbol *fn, bool report)
{
    // The flag is cleared first, so a result from an earlier call does not survive when the stack
    // use has grown since.
    fn->s_flags &= ~uint64_t(SF_PROFILED);
    if (!(runtime_flags & 0x8))
        return false;
    // The device must have at least one level more than the function uses: with a depth of 16, a
    // use of 15 passes and 16 does not. Without a current device the test fails.
    if (cur_chip && cur_chip->c_chip.zim1x.stackdepth > func_hwStackUse(fn)) {
        fn->s_flags |= SF_PROFILED;
        return true;
    }
    if (report) {
        symSetMsgPosIfKnown(fn);
        alert_msg_once(1461, fn->s_basename);
    }
    return false;
}
