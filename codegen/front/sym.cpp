// The symbol table: creation, block levels, output names, member instances,
// interrupt-level copies and the pass-wide label numbers.
#include "codegen/front/sym.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "support/alert.h"
#include "support/bitset.h"
#include "support/hash.h"
#include "codegen/front/main.h"
#include "support/memory.h"
#include "codegen/front/passes.h"
#include "codegen/front/pointgraph.h"
#include "support/ptrset.h"
#include "codegen/front/switchplan.h"
#include "codegen/front/spaces.h"
#include "support/stringcache.h"
#include "support/vector.h"
#include "support/wexdebug.h"
#include "codegen/front/wholeprog.h"

// Keeps the symbols of a pass together with what is derived from them: scoped lookup, output
// names, instances of struct members, memory spaces, interrupt-level copies and label numbers.
// symTablesInit must run first, since lookup and the member index use tables it creates. Symbols
// start in symNew, except member instances, which are copied from the struct's own member symbols.
// Several functions change shared state such as the current message position or any_reentrant and
// do not restore it.
symbol *cur_function;
uint32_t cur_module;
uint8_t block_level;
// A stack of block numbers stored directly in the pointer slots; the last one is the current
// block.
vector *block_numbers;
hash_table *sym_table;

static uint32_t sym_serial;
// Names given out by symMakeLocalName, to notice a second use. Created on first demand.
static hash_table *local_names;
static std::map<uint32_t, symbol *> *string_literals;
// From an object and an unqualified struct type to the member instances. The vectors are the same
// ones that hang in the object's s_instances.
static std::map<std::pair<symbol *, ctype *>, vector *> *member_index;
// From a module and its label number to the label of this pass. Module 0 holds the labels made by
// labelNew.
static std::map<std::pair<uint32_t, uint64_t>, uint32_t> *label_map;
static uint64_t label_counter;
static vector *level_prefixes;

void symTablesInit(void)
{
    sym_table = hash_create(199, hash_string, hash_strcmp, __FILE__, __LINE__);
    block_numbers = VEC_CREATE();
    // Block 0 is the bottom entry, so current_block finds a value before any block is opened.
    vec_append(block_numbers, nullptr);
    block_level = 0;
    sym_serial = 0;
    local_names = nullptr;
    delete string_literals;
    string_literals = nullptr;
    delete member_index;
    // Created here and not on demand, because symStructMembers searches it without a null test.
    member_index = new std::map<std::pair<symbol *, ctype *>, vector *>;
    delete label_map;
    label_map = nullptr;
    // Restarts together with the emptied map, so numbering begins afresh for the pass.
    label_counter = 0;
}

static uint32_t current_block(void)
{
    return uint32_t(reinterpret_cast<uintptr_t>(vec_last(block_numbers)));
}

symbol *symNew(void)
{
    symbol *s = static_cast<symbol *>(mem_alloc(sizeof(symbol)));
    *s = symbol{};
    // The first symbol gets serial 1. Serials also make names unique in symMakeLocalName and
    // symClashName.
    s->s_serial = ++sym_serial;
    s->s_filename = cur_file;
    s->s_line = cur_line;
    s->s_module = cur_module;
    s->s_type = type_void;
    s->s_regs = bitset_create();
    s->s_usedby = VEC_CREATE();
    s->s_autolist = VEC_CREATE();
    s->s_placement = -1;
    return s;
}

symbol *symLookup(const char *name)
{
    return static_cast<symbol *>(hash_lookup(sym_table, name));
}

// Answers the table's symbol for the name and makes one at the current block level if there is
// none.
symbol *symFindOrAdd(const char *name)
{
    symbol *s = symLookup(name);
    if (s) {
        // A static declaration that has an alias is replaced by it, one step only.
        if (s->s_class == SDECL && s->s_alias)
            return s->s_alias;
        return s;
    }
    s = symNew();
    // The interned text serves as the table key, so the caller's buffer need not outlive the call.
    const char *n = sc_intern(name);
    s->s_basename = s->s_lexname = s->s_callname = n;
    s->s_level = block_level;
    s->s_block = block_numbers ? current_block() : 0;
    hash_insert(sym_table, const_cast<char *>(n), s, __FILE__, __LINE__);
    return s;
}

// Enters a symbol and answers the one to use from now on. That is the older symbol if the name
// already exists at the same level, so callers must go on with the result.
symbol *symInstall(symbol *sym)
{
    symbol *found = symLookup(sym->s_lexname);
    if (!found) {
        hash_insert(sym_table, const_cast<char *>(sym->s_lexname), sym, __FILE__, __LINE__);
        return sym;
    }
    if (found->s_level != sym->s_level) {
        // At another level the new symbol hides the old one, which stays reachable through
        // s_shadow.
        sym->s_shadow = found;
        hash_replace(sym_table, const_cast<char *>(sym->s_lexname), sym);
        return sym;
    }
    // Same level means a redeclaration: the older symbol survives and takes over what the new one
    // adds. The new one still receives the shadow link and track bits.
    sym->s_shadow = found->s_shadow;
    sym->s_track = found->s_track;
    // Only a larger array type replaces the older one: after int a[4], a declaration int a[10]
    // wins, while the reverse order changes nothing.
    ctype *nt = typeUnqual(sym->s_type);
    if (nt && nt->t_item == T_ARRAY && typeSize(sym->s_type) > typeSize(found->s_type))
        found->s_type = sym->s_type;
    found->s_redecl |= sym->s_redecl;
    found->s_lmask[2] |= sym->s_lmask[2];
    return found;
}

// Makes a helper that is not entered in sym_table, so any number of them can bear the same name.
symbol *symNewFake(void)
{
    symbol *s = symNew();
    const char *n = sc_intern("Fake");
    s->s_basename = s->s_lexname = s->s_callname = n;
    s->s_flags |= SF_HELPER;
    s->s_level = block_level;
    // Holds the source line here, not a number from block_numbers.
    s->s_block = cur_line;
    return s;
}

symbol *symNewProtoHelper(uint64_t n)
{
    symbol *s = symNewFake();
    // The number is padded to eight hex digits: 26 gives sp_0000001A. Larger numbers print in
    // full.
    const char *name = sc_printf("sp_%8.8llX", static_cast<unsigned long long>(n));
    s->s_basename = s->s_callname = name;
    s->s_level = 0;
    s->s_storage = STG_STATIC;
    s->s_calls = callGraphNode(s);
    return s;
}

// Answers the same symbol for the same literal number, creating it in code space on first use.
// Only the base name becomes STR_n; the call name keeps the helper's default.
symbol *symStringLiteral(uint32_t n)
{
    if (!string_literals)
        string_literals = new std::map<uint32_t, symbol *>;
    auto it = string_literals->find(n);
    if (it != string_literals->end())
        return it->second;
    symbol *s = symNewFake();
    s->s_basename = sc_printf("STR_%u", n);
    s->s_flags |= SF_HELPER | SF_STRLIT;
    s->s_storage = STG_STATIC;
    s->s_level = 0;
    s->s_space = space_code;
    s->s_type = type_string;
    (*string_literals)[n] = s;
    return s;
}

// ---- names -------------------------------------------------------------------

const char *symBasename(const symbol *sym)
{
    if (!sym) {
        DB_ASSERT(!"pp != NULL");
        return "";
    }
    return sym->s_basename;
}

// Functions go by their call name if it is not empty, everything else by its base name.
const char *symCallName(const symbol *sym)
{
    const ctype *t = typeUnqual(sym->s_type);
    if (t && t->t_item == T_FTN && sym->s_callname && sym->s_callname[0])
        return sym->s_callname;
    return sym->s_basename;
}

// The name as written in the source, for display. The tests run in order, so a static inside a
// function gives its real name before the underscore rule is reached.
const char *symName(const symbol *sym)
{
    if (!sym->s_lexname && !sym->s_realname) {
        DB_ASSERT(!"pp->s_lexname != NULL || pp->s_realname != NULL");
        return "";
    }
    if (sym->s_storage == STG_STATIC && sym->s_level >= 2 && sym->s_realname)
        return sym->s_realname;
    // Drops one leading underscore: _count reads as count. Helpers keep theirs.
    if (sym->s_lexname && sym->s_lexname[0] == '_' && !(sym->s_flags & SF_HELPER))
        return sc_intern(sym->s_lexname + 1);
    if ((sym->s_class == SDECL || sym->s_class == EDECL || sym->s_ismemb) && sym->s_realname)
        return sym->s_realname;
    return sym->s_lexname ? sym->s_lexname : sym->s_realname;
}

hash_table *symLocalNameTable(void)
{
    if (!local_names)
        local_names = hash_create(1277, hash_string, hash_strcmp, __FILE__, __LINE__);
    return local_names;
}

void symMakeLocalName(symbol *sym)
{
    symbol *fn = cur_function;
    // Outside a function, or in a reentrant one, the symbol keeps its names.
    if (!fn || (fn->s_track & TR_REENTRANT))
        return;
    const char *fname = fn->s_basename ? fn->s_basename : "";
    // The underscore goes only before a letter: _main becomes main, while __x and _1 stay as they
    // are.
    if (fname[0] == '_' && ((fname[1] >= 'a' && fname[1] <= 'z') || (fname[1] >= 'A' && fname[1] <= 'Z')))
        fname++;
    const char *real = sym->s_realname ? sym->s_realname : sym->s_lexname;
    // The first character is dropped whatever it is, so _count in _main becomes main@count.
    const char *local = real && real[0] ? real + 1 : "";
    if (!local_names)
        local_names = hash_create(1277, hash_string, hash_strcmp, __FILE__, __LINE__);
    const char *name = sc_printf("%s@%s", fname, local);
    // A second main@count gets its serial, as in main@count_57. The suffixed name is not recorded
    // itself.
    if (hash_haskey(local_names, name))
        name = sc_printf("%s@%s_%u", fname, local, sym->s_serial);
    else
        hash_insert(local_names, const_cast<char *>(name), sym, __FILE__, __LINE__);
    sym->s_basename = name;
    sym->s_callname = name;
}

const char *symClashName(symbol *sym)
{
    const char *N = sym->s_realname ? sym->s_realname : sym->s_callname;
    const char *path = sym->s_filename ? sym->s_filename : "";
    const char *F = path;
    for (const char *p = path; *p; p++)
        if (*p == '\\' || *p == '/' || *p == ':')
            F = p + 1;
    if (debug_word & 1)
        db_printf("symClashName\npp->s_filename = \"%s\"\nbase = \"%s\"\n", path, F);
    // Set when the file name, up to its first dot, has a character other than a letter, digit or
    // underscore. The file part is then left out: my-file.c gives _x$F12.
    bool plain = false;
    if (F[0] && F[0] != '.') {
        for (const char *p = F; *p && *p != '.'; p++) {
            char c = *p;
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) {
                plain = true;
                break;
            }
        }
    }
    const char *name;
    if (plain) {
        name = sc_printf("%s$F%u", N, sym->s_serial);
    } else {
        const char *dot = std::strrchr(F, '.');
        // The length runs to the last dot, so a.b.c contributes a.b. The same number is used as
        // width and precision to cut the text exactly there.
        int len = int(dot ? dot - F : std::strlen(F));
        name = sc_printf("%s@%*.*s$F%u", N, len, len, F, sym->s_serial);
    }
    if (debug_word & 1)
        db_printf("%s\n", name);
    return name;
}

// Gives a prefix only when exactly one level bit is set and it is not bit 0. Levels 4 gives i2;
// levels 1 and 6 both give an empty string.
const char *intlevelPrefix(const symbol *sym)
{
    uint32_t L = sym->s_levels;
    if (L == 0 || (L & 1))
        return "";
    unsigned n = 0;
    while (!(L & (1u << n)))
        n++;
    // Any bit left above the lowest one means several levels.
    if (L >> (n + 1))
        return "";
    if (!level_prefixes)
        level_prefixes = VEC_CREATE();
    // Fills the list up to n, so that slot n holds the text for level n and is made once.
    while (vec_size(level_prefixes) <= n)
        vec_append(level_prefixes, const_cast<char *>(sc_printf("i%u", vec_size(level_prefixes))));
    return static_cast<const char *>(vec_get(level_prefixes, n));
}

bool symNameEquals(const void *sym, const void *text)
{
    return std::strcmp(static_cast<const symbol *>(sym)->s_basename, static_cast<const char *>(text)) == 0;
}

// Hash and comparison below both go through this choice of name. If they differed, equal symbols
// could land in different buckets.
static const char *out_name(const symbol *s)
{
    const ctype *t = typeUnqual(s->s_type);
    if (t && t->t_item == T_FTN)
        return s->s_callname && s->s_callname[0] ? s->s_callname : s->s_basename;
    return s->s_basename;
}

uint32_t symOutNameHash(const void *sym)
{
    uint32_t h = 0;
    // Each step doubles the sum modulo 2^32, so only the last 32 characters count: "ab" gives 2 *
    // 97 + 98 = 292.
    for (const char *p = out_name(static_cast<const symbol *>(sym)); *p; p++)
        h = 2 * h + uint8_t(*p);
    return h;
}

int symOutNameCompare(const void *a, const void *b)
{
    return std::strcmp(out_name(static_cast<const symbol *>(a)), out_name(static_cast<const symbol *>(b)));
}

// ---- owners, spaces, levels -------------------------------------------------

static bool is_function(const symbol *s)
{
    const ctype *t = typeUnqual(s->s_type);
    return t && t->t_item == T_FTN;
}

// Starts at the owner, so a function is not reported as its own owner. Null is accepted and
// answers null.
symbol *symOwnerFunc(symbol *sym)
{
    for (symbol *o = sym ? sym->s_owner : nullptr; o; o = o->s_owner)
        if (is_function(o))
            return o;
    return nullptr;
}

// Climbs from a member to the outermost object and stops below a function: for a.b.c declared
// inside main it answers a.
symbol *symOwnerTop(symbol *sym)
{
    symbol *top = sym;
    for (symbol *o = sym->s_owner; o && !is_function(o); o = o->s_owner)
        top = o;
    return top;
}

// A member lives where its outermost object lives, so the space is read there and not from the
// member's own copy.
varspace *symSpaceOf(symbol *sym)
{
    while ((sym->s_flags & SF_MEMBER) && sym->s_owner)
        sym = sym->s_owner;
    return sym->s_space;
}

// Hands an object's space down to its member instances at all depths. Qualifiers and arrays are
// looked through first, and anything but a struct is left alone.
void symPropagateSpace(symbol *obj)
{
    ctype *t = obj->s_type;
    while (t && (t->t_item == T_QUALIFIED || t->t_item == T_ARRAY))
        t = t->t_sub;
    if (!t || t->t_item != T_STRUCT)
        return;
    // Marks the object while its members are visited, so a path leading back to it does not
    // recurse for ever.
    obj->s_flags |= SF_PROPAGATING;
    // s_instances holds pairs of a struct tag and its instance vector; only the second of each
    // pair is used.
    for (uint32_t i = 0; i + 1 < vec_size(obj->s_instances); i += 2) {
        vector *v = static_cast<vector *>(vec_get(obj->s_instances, i + 1));
        for (uint32_t j = 0; j < vec_size(v); j++) {
            symbol *inst = static_cast<symbol *>(vec_get(v, j));
            inst->s_space = obj->s_space;
            if (!(inst->s_flags & SF_PROPAGATING))
                symPropagateSpace(inst);
        }
    }
    obj->s_flags &= ~uint64_t(SF_PROPAGATING);
}

void symPropagateSpaceOnce(symbol *obj)
{
    if (!(obj->s_flags & SF_PROPAGATING))
        symPropagateSpace(obj);
}

bool symIsExternOnly(const symbol *sym)
{
    // An external symbol with a fixed address does not count.
    return (sym->s_flags & SF_EXTERNONLY) && !(sym->s_flags & SF_ABSOLUTE);
}

uint64_t symBankQual(const symbol *sym) { return typeQualMask(sym->s_type) & bankqual_mask; }

bool symExternBankQual(const symbol *sym) { return symIsExternOnly(sym) && symBankQual(sym) != 0; }
bool symExternNoBankQual(const symbol *sym) { return symIsExternOnly(sym) && symBankQual(sym) == 0; }
bool symAbsNoValue(const symbol *sym) { return (sym->s_flags & SF_ABSOLUTE) && !sym->s_value; }

static bool is_ptr_to_ftn(const symbol *s)
{
    const ctype *t = typeUnqual(s->s_type);
    if (!t || t->t_item != T_PTR)
        return false;
    const ctype *target = typeUnqual(t->t_sub);
    return target && target->t_item == T_FTN;
}

symbol *symParam(symbol *fn, uint32_t i)
{
    if (!fn)
        return nullptr;
    vector *list = fn->s_paramlist;
    // A function pointer takes the parameters of the first function it may
    // reach that has a parameter list.
    if (pointGraphCompleted && is_ptr_to_ftn(fn) && fn->s_point && !ptrset_isEmpty(fn->s_point->p_targets)) {
        // The vector is made for this call and destroyed below. The parameter list picked from it
        // belongs to the target symbol and stays valid.
        vector *targets = ptrset_toVector(fn->s_point->p_targets);
        for (uint32_t k = 0; k < vec_size(targets); k++) {
            const ptrnode *t = static_cast<const ptrnode *>(vec_get(targets, k));
            if (t->p_sym && t->p_sym->s_paramlist) {
                list = t->p_sym->s_paramlist;
                break;
            }
        }
        vec_destroy(targets);
    }
    if (!list)
        return nullptr;
    // Positions come from calls in the input, so they are checked in every build.
    if (i >= vec_size(list)) {
        DB_ASSERT(!"i < vec_size(fp->s_paramlist)");
        alert_msg(714);
        return nullptr;
    }
    return static_cast<symbol *>(vec_get(list, i));
}

void symSetRegister(symbol *sym, uint32_t reg)
{
    // Sets bits 0x6 and clears 0x9, leaving the rest: 0x19 becomes 0x16. symClearRegister does the
    // exact opposite, so the two pairs must be changed together.
    sym->s_track = (sym->s_track | 0x6) & ~uint64_t(0x9);
    sym->s_reg = reg;
}

void symClearRegister(symbol *sym)
{
    sym->s_track = (sym->s_track | 0x9) & ~uint64_t(0x6);
    sym->s_reg = 0;
}

symbol *symIntlevelCopy(symbol *sym, uint32_t levels)
{
    // The test for levels also protects the next step, as __builtin_clz is undefined for 0.
    if (!pointGraphCompleted || !sym->s_levelcopies || !levels)
        return sym;
    // The highest level decides: levels 6 looks in slot 2. A missing or empty slot falls back to
    // the original symbol.
    unsigned top = 31 - unsigned(__builtin_clz(levels));
    if (top < vec_size(sym->s_levelcopies))
        if (symbol *copy = static_cast<symbol *>(vec_get(sym->s_levelcopies, top)))
            return copy;
    return sym;
}

// True if the function needs a separate copy for these interrupt levels. Functions without a body
// record, excluded, reentrant or external ones do not get one.
bool funcNeedsLevelCopy(symbol *fn, uint32_t levels)
{
    if (!fn || !fn->s_func || (fn->s_track & (TR_EXCLUDED | TR_REENTRANT)) || (fn->s_flags & SF_EXTERNONLY))
        return false;
    // Used at no other level, the function has nothing to be separated from: s_levels 2 with
    // levels 2 leaves 0, whereas s_levels 3 leaves bit 0 and goes on.
    if ((fn->s_levels & ~levels) == 0)
        return false;
    // A name listed in asmref_tab rules out a copy.
    if (asmref_tab && hash_haskey(asmref_tab, symCallName(fn)))
        return false;
    return (funcLevelBits(fn->s_func, levels) & levels) != levels;
}

// Reduces the levels to 1 when funcLevelBits already answers all of them, otherwise passes them
// through.
uint32_t funcLevelFor(symbol *fn, uint32_t levels)
{
    if (levels == 1 || (fn && fn->s_func && funcLevelBits(fn->s_func, levels) == levels))
        return 1;
    return levels;
}

uint8_t any_reentrant;

// Sets the track bits on the function, its autos and its parameters together, so that they agree.
// The answer is true in every case, for the callers to return.
bool funcMoveToStack(symbol *fn, uint64_t bits)
{
    fn->s_track |= bits;
    for (uint32_t i = 0; i < vec_size(fn->s_autolist); i++)
        static_cast<symbol *>(vec_get(fn->s_autolist, i))->s_track |= bits;
    for (uint32_t i = 0; i < vec_size(fn->s_paramlist); i++)
        static_cast<symbol *>(vec_get(fn->s_paramlist, i))->s_track |= bits;
    // Only a function in data space is moved to the stack space. In any other space the function
    // and its variables stay where they are.
    if (fn->s_space == space_data) {
        fn->s_space = space_stack;
        for (uint32_t i = 0; i < vec_size(fn->s_autolist); i++)
            static_cast<symbol *>(vec_get(fn->s_autolist, i))->s_space = fn->s_space;
        for (uint32_t i = 0; i < vec_size(fn->s_paramlist); i++)
            static_cast<symbol *>(vec_get(fn->s_paramlist, i))->s_space = fn->s_space;
    }
    return true;
}

// The common start of both: excluded functions never move to the stack.
static bool may_move(symbol *fn)
{
    if ((fn->s_track & TR_EXCLUDED) || (fn->s_flags & SF_OUTSIDESTACK))
        return false;
    // Takes effect even if the caller then finds the function already marked and answers false.
    any_reentrant = 1;
    if ((typeQualMask(fn->s_type) & QUAL_MINVQM) || (fn->s_owner && (typeQualMask(fn->s_owner->s_type) & QUAL_MINVQM)))
        minvqm_mode |= 1;
    return true;
}

// Recursion implies reentrancy, so both bits are set. A function that was only reentrant passes
// through once more to gain the recursive bit.
bool funcSetRecursive(symbol *fn)
{
    if (!may_move(fn) || (fn->s_track & TR_RECURSIVE))
        return false;
    return funcMoveToStack(fn, TR_RECURSIVE | TR_REENTRANT);
}

bool funcSetReentrant(symbol *fn)
{
    if (!may_move(fn) || (fn->s_track & TR_REENTRANT))
        return false;
    return funcMoveToStack(fn, TR_REENTRANT);
}

// Moves the global message position to the symbol's declaration. It is not put back, so later
// messages point there too until someone sets it again.
void symSetMsgPos(const symbol *sym)
{
    cur_file = sym->s_filename;
    cur_line = sym->s_line;
    alert_set_position(cur_file, &cur_line, nullptr, nullptr);
}

void symSetMsgPosIfKnown(const symbol *sym)
{
    if (sym && sym->s_filename)
        symSetMsgPos(sym);
}

void symError(unsigned msg, const symbol *sym, ...)
{
    if (!msg || !sym) {
        DB_ASSERT(!"msg != 0");
        return;
    }
    symSetMsgPos(sym);
    va_list ap;
    va_start(ap, sym);
    alert_vmsg(msg, ap);
    va_end(ap);
}

// Frees the symbol and its own containers, but not the symbols listed in them. It does not take
// the symbol out of sym_table or member_index, so no entry there may still refer to it.
void symFree(symbol *sym)
{
    if (!sym)
        return;
    bitset_destroy(sym->s_regs);
    vec_destroy(sym->s_usedby);
    vec_destroy(sym->s_autolist);
    vec_destroy(sym->s_paramlist);
    vec_destroy(sym->s_instances);
    std::free(sym);
}

// ---- member instances ----------------------------------------------------------

static vector *build_instances(symbol *object, ctype *st, uint32_t level)
{
    vector *v = VEC_CREATE();
    if (!object->s_instances)
        object->s_instances = VEC_CREATE();
    // Tag first, vector second: symPropagateSpace steps through the list in such pairs.
    vec_append(object->s_instances, st->t_tag);
    vec_append(object->s_instances, v);
    (*member_index)[{object, st}] = v;
    for (uint32_t i = 0; i < vec_size(st->t_list); i++) {
        symbol *m = static_cast<symbol *>(vec_get(st->t_list, i));
        symbol *inst = static_cast<symbol *>(mem_alloc(sizeof(symbol)));
        *inst = *m;
        // These belong to the member in the struct type, not to this object, so the copy starts
        // without them.
        inst->s_instances = nullptr;
        inst->s_point = nullptr;
        inst->s_instlevel = level;
        inst->s_flags |= SF_MEMBER;
        inst->s_owner = object;
        inst->s_space = object->s_space;
        inst->s_storage = object->s_storage;
        // Names nest with the objects: member x of _p is _p.x, and its member y is _p.x.y.
        const char *name = sc_printf("%s.%s", object->s_basename, m->s_realname ? m->s_realname : "");
        inst->s_basename = inst->s_callname = name;
        inst->s_type = typeCopyFresh(m->s_type);
        vec_append(v, inst);
        // Looks through arrays, so that an array of pointers is linked like a single pointer.
        ctype *below = typeUnqual(inst->s_type);
        while (below && below->t_item == T_ARRAY)
            below = typeUnqual(below->t_sub);
        if (below && below->t_item == T_PTR) {
            ptrnode *in = symPoint(inst), *mn = symPoint(m);
            ptrset_add(point_nodes, reinterpret_cast<uintptr_t>(in));
            ptrset_add(point_nodes, reinterpret_cast<uintptr_t>(mn));
            // Copy arcs in both directions make the instance and the struct's own member share
            // their targets, whichever of them an assignment goes through.
            pointAddCopyArc(in, mn, 1);
            pointAddCopyArc(mn, in, 1);
        }
        ctype *mt = typeUnqual(inst->s_type);
        // Nested structs are expanded at once. A member that is an array of structs is not,
        // because its type here is the array.
        if (mt && mt->t_item == T_STRUCT && vec_size(mt->t_list) && !member_index->count({inst, mt}))
            build_instances(inst, mt, level);
    }
    return v;
}

// Answers the instance of one member of an object, building all instances of that struct on first
// use. The level matters only for that first build.
symbol *symStructMembers(symbol *object, uint32_t index, ctype *tag_type, uint32_t level)
{
    ctype *st = typeUnqual(tag_type);
    if (!object || !st || st->t_item != T_STRUCT) {
        DB_ASSERT(!"mp->s_struct");
        alert_msg(714);
        return nullptr;
    }
    // A helper of array type stands for all its members and is returned itself.
    if (object->s_flags & SF_HELPER) {
        ctype *ot = typeUnqual(object->s_type);
        if (ot && ot->t_item == T_ARRAY)
            return object;
    }
    auto it = member_index->find({object, st});
    vector *v = it != member_index->end() ? it->second : build_instances(object, st, level);
    // The member index comes from the input's member records: checked in
    // every build.
    if (index >= vec_size(v)) {
        alert_msg(714);
        return nullptr;
    }
    return static_cast<symbol *>(vec_get(v, index));
}

// ---- labels ----------------------------------------------------------------------

uint32_t labelMap(uint32_t module, uint32_t n)
{
    if (!label_map)
        label_map = new std::map<std::pair<uint32_t, uint64_t>, uint32_t>;
    // Module 0 asks for a new label. Key and label both come from the counter, so the first call
    // stores label 2 under key 1 and the next one label 4 under key 3.
    if (module == 0) {
        if (n != 0)
            DB_ASSERT(!"value == 0");
        uint64_t key = ++label_counter;
        uint32_t label = uint32_t(++label_counter);
        (*label_map)[{0, key}] = label;
        return label;
    }
    // A label from the input gets its number at first sight and the same one afterwards. Both
    // branches draw on one counter, which keeps their labels apart.
    auto [it, fresh] = label_map->try_emplace({module, n}, 0);
    if (fresh)
        it->second = uint32_t(++label_counter);
    return it->second;
}

uint32_t labelNew(void) { return labelMap(0, 0); }

// ---- switch plans ----------------------------------------------------------------

void switchMarkFunction(const switch_info *plan, symbol *fn)
{
    if (!plan || !fn)
        return;
    // One strategy that cannot be inlined, at any depth of the plan, bars the whole function from
    // inlining; the flag is not cleared here.
    if (plan->strategy && !plan->strategy->inlinable)
        fn->s_flags |= SF_NOINLINE;
    for (uint32_t i = 0; i < vec_size(plan->parts); i++)
        switchMarkFunction(static_cast<const switch_info *>(vec_get(plan->parts, i)), fn);
}
