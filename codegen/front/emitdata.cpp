// The program's data at the end of the output: initialised and constant
// objects with their values, uninitialised storage, string literals,
// floating constants, the configuration block and the start-up code that
// clears and copies the data spaces.
#include "codegen/front/emitdata.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "codegen/front/backend.h"
#include "codegen/front/build.h"
#include "codegen/front/cfgpragma.h"
#include "codegen/front/datalists.h"
#include "codegen/front/initemit.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "codegen/front/reader.h"
#include "codegen/front/spaces.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "support/alert.h"
#include "support/vector.h"

namespace {

// Writes the program's data after its code, in a fixed order, and then the start-up code that
// prepares it. emitDataAndConfig walks the lists of initialised, constant, uninitialised and
// persistent objects and writes most constants and images at once. Storage that the start-up code
// must copy or clear is only queued on its space's v_place2 or v_place1. dataEmitSpace later
// writes those queues and totals them, so it has to run after the lists are filled. Two tables
// last across calls: floating constants collected by fconstIndex until fconstFlush writes them,
// and the names that already have an end label.
struct fconst {
    double value;
    uint32_t size;
    // Part of the key: the same value and size under other qualifiers gets an entry of its own.
    uint64_t quals;
};
// An entry's position plus one is the index handed out, so entries must not be removed or
// reordered before fconstFlush.
std::vector<fconst> *fconsts;
std::set<std::string> *end_labels;

bool global(const symbol *s) { return s->s_storage == STG_EXTERN || s->s_storage == STG_STATIC; }
bool absolute(const symbol *s) { return s->s_flags & SF_ABSOLUTE; }
// Objects that also carry SF_LINEARPLACED are left out; they take the ordinary path and have their
// values or storage written.
bool absolute_ram(const symbol *s) { return absolute(s) && !(s->s_flags & SF_LINEARPLACED); }
bool declared_only(const symbol *s) { return s->s_flags & SF_EXTERNONLY; }

// Gives an empty text for a missing name, because the result goes into a std::string and to %s,
// and neither accepts a null pointer.
const char *out_name(const symbol *s) { return s->s_basename ? s->s_basename : ""; }

// Null means either no space or a space without an image section; step 1 of emitDataAndConfig
// treats both alike and writes the values in place.
psect_kind *idata_psect(const symbol *s) { return s->s_space ? s->s_space->v_idata : nullptr; }
psect_kind *data_psect(const symbol *s) { return s->s_space ? s->s_space->v_data : nullptr; }

void line_of(const symbol *s) { asmFileLine(s->s_line, s->s_filename, 0); }

// Label, values and end label of a constant or initialised object.
void labelled_values(symbol *s)
{
    // The three calls must stay adjacent: the end label marks the position just after the last
    // value, so output placed between them would move it.
    emit_constLabel(s);
    initEmitSym(s);
    emitEndOf(s);
}

// Checks and declarations shared by the uninitialised and persistent lists.
void declare_storage(symbol *s)
{
    symSetMsgPosIfKnown(s);
    // Only static objects are reported here. Bit objects are exempt, as their storage is counted
    // in bits and not through typeSize.
    if (s->s_storage == STG_STATIC && !typeIsBit(s->s_type) && typeSize(s->s_type) == 0)
        alert_msg(744, s->s_basename);
    if (global(s))
        emit_globalSym(s);
}

bool ranks_before(const lex_string *a, const lex_string *b)
{
    // Longest first, and the higher serial first among equals: (length 3, serial 1), (5, 2), (5,
    // 4) come out as (5, 4), (5, 2), (3, 1). Equal items give false both ways, which the sort
    // requires.
    if (a->length != b->length)
        return a->length > b->length;
    return a->serial > b->serial;
}

}    // namespace

void emitEndOf(symbol *sym)
{
    if (!end_labels)
        end_labels = new std::set<std::string>;
    const char *name = out_name(sym);
    // insert reports false for a name already in the set, so a second symbol with the same output
    // name adds no duplicate label.
    if (!end_labels->insert(name).second)
        return;
    out_printf("\tglobal __end_of%s\n__end_of%s:\n", name, name);
}

uint32_t initEmitSym(symbol *sym)
{
    symSetMsgPosIfKnown(sym);
    // Set before the early return, so an object without initial values counts as written too.
    sym->s_flags |= SF_WRITTEN;
    if (!vec_size(sym->s_initlist))
        return 0;
    return initEmitList(sym->s_type, sym->s_initlist, true, sym);
}

// Searches the table from the start and appends on a miss. Value, size and qualifiers must all
// match: 1.5 of size 4, 1.5 of size 8 and again 1.5 of size 4 give 1, 2 and 1.
uint32_t fconstIndex(const tnode *node)
{
    if (!fconsts)
        fconsts = new std::vector<fconst>;
    const fconst c{node->t_fval, nodeSize(node), typeQualMask(node->t_type)};
    for (size_t i = 0; i < fconsts->size(); i++) {
        const fconst &e = (*fconsts)[i];
        if (e.value == c.value && e.size == c.size && e.quals == c.quals)
            return uint32_t(i + 1);
    }
    fconsts->push_back(c);
    return uint32_t(fconsts->size());
}

void fconstFlush(void)
{
    // No table means no constant was requested. The table is not emptied after writing, so a
    // second call would write the same constants again.
    if (!fconsts)
        return;
    for (size_t i = 0; i < fconsts->size(); i++) {
        const fconst &e = (*fconsts)[i];
        char text[64];
        // 17 significant digits are enough to read a double back exactly, and # keeps the decimal
        // point: 1.0 becomes 1.0000000000000000.
        std::snprintf(text, sizeof text, "%#.17g", e.value);
        emit_floatConst(unsigned(i + 1), text, e.size, uint32_t(e.quals));
    }
}

void dataEmitSpace(vector *spaces)
{
    bool any_init = false, any_clear = false;
    for (uint32_t i = 0; i < vec_size(spaces); i++) {
        varspace *sp = static_cast<varspace *>(vec_get(spaces, i));
        uint32_t bytes = 0, bits = 0;
        // Two passes over the list put the bit objects after the byte objects, and let each kind
        // be counted in its own unit.
        for (bool bit_pass : {false, true})
            for (uint32_t k = 0; k < vec_size(sp->v_place1); k++) {
                symbol *s = static_cast<symbol *>(vec_get(sp->v_place1, k));
                if (typeIsBit(s->s_type) != bit_pass)
                    continue;
                symSetMsgPosIfKnown(s);
                emit_dataSym(s);
                if (bit_pass)
                    bits++;
                else
                    bytes += typeSize(s->s_type);
            }
        // Bits are rounded up to whole bytes: 5 bytes and 9 bits give 5 + 16 / 8 = 7, while 0 bits
        // add nothing.
        sp->v_count1 = bytes + (bits + 7) / 8;
        bytes = bits = 0;
        for (bool bit_pass : {false, true})
            for (uint32_t k = 0; k < vec_size(sp->v_place2); k++) {
                symbol *s = static_cast<symbol *>(vec_get(sp->v_place2, k));
                if (typeIsBit(s->s_type) != bit_pass)
                    continue;
                // Such an object is checked but gets no storage here and is not counted, so on its
                // own it does not cause copying code to be written.
                if (!bit_pass && absolute_ram(s)) {
                    check_absInit(s);
                    continue;
                }
                psect_select(s, sp->v_data);
                if (!bit_pass)
                    asmFileLine(s->s_line, s->s_filename, 1);
                emit_dataSym(s);
                if (bit_pass)
                    bits++;
                else
                    bytes += typeSize(s->s_type);
            }
        sp->v_count2 = bytes + (bits + 7) / 8;
        // Gathered over the whole vector: one space with a nonzero count is enough, and the code
        // is written once per call, not per space.
        any_clear |= sp->v_count1 != 0;
        any_init |= sp->v_count2 != 0;
    }
    track_forgetAll2();
    // Needs both something to copy and its bit in runtime_flags; the clearing code below follows
    // the same pattern with its own bit.
    if (any_init && (runtime_flags & 0x2)) {
        out_printf("\tline\t#\n");
        emit_initRam(spaces);
    }
    if (any_clear && (runtime_flags & 0x4)) {
        out_printf("\tline\t#\n");
        emit_clearRam(spaces);
    }
}

// Run it once per output: steps 1 and 6 append to the spaces' placement lists, which are not
// emptied here.
void emitDataAndConfig(void)
{
    // 1. Initialised objects: declarations, and the values of those that
    //    have no initialiser image.
    for (uint32_t i = 0; i < vec_size(idata_list); i++) {
        symbol *s = static_cast<symbol *>(vec_get(idata_list, i));
        if (global(s))
            emit_globalSym(s);
        // Without an image section the values go straight into the data section. Otherwise the
        // object is split: its image follows in step 2 and its storage in step 13, through
        // v_place2.
        if (s->s_space == space_abs || !idata_psect(s)) {
            if (absolute_ram(s)) {
                check_absInit(s);
            } else {
                psect_select(s, data_psect(s));
                labelled_values(s);
            }
        } else {
            vec_append(s->s_space->v_place2, s);
        }
    }
    // 2. Their initialiser images.
    for (uint32_t i = 0; i < vec_size(idata_list); i++) {
        symbol *s = static_cast<symbol *>(vec_get(idata_list, i));
        // Must stay the same test as in step 1; if they differed, an object could get its values
        // twice or not at all.
        if (s->s_space == space_abs || !idata_psect(s))
            continue;
        psect_select(s, idata_psect(s));
        line_of(s);
        std::printf("\n;initializer for %s\n", out_name(s));
        emit_constLabel2(s);
        initEmitSym(s);
    }
    // 3. Constant objects of size 0, gathered by the aligned packing.
    vector *empty = VEC_CREATE();
    for (uint32_t i = 0; i < vec_size(const_list); i++) {
        symbol *s = static_cast<symbol *>(vec_get(const_list, i));
        // Steps 3, 4 and 5 divide const_list by the same tests, so a change here needs a matching
        // change in step 4.
        if (!declared_only(s) && !absolute(s) && typeSize(s->s_type) == 0)
            vec_append(empty, s);
    }
    vector *bins = binPackAligned(empty);
    for (uint32_t k = 0; k < vec_size(bins); k++) {
        const data_bin *b = static_cast<const data_bin *>(vec_get(bins, k));
        for (uint32_t i = 0; i < vec_size(b->items); i++) {
            symbol *s = static_cast<symbol *>(vec_get(b->items, i));
            psect_select(s, idata_psect(s));
            line_of(s);
            labelled_values(s);
        }
    }
    vec_destroy(empty);
    // 4. The other constant objects.
    for (uint32_t i = 0; i < vec_size(const_list); i++) {
        symbol *s = static_cast<symbol *>(vec_get(const_list, i));
        // Comes before the skip, so objects that are only declared here, or whose values other
        // steps write, are still made global.
        if (global(s))
            emit_globalSym(s);
        if (declared_only(s) || absolute(s) || typeSize(s->s_type) == 0)
            continue;
        psect_select(s, idata_psect(s));
        line_of(s);
        labelled_values(s);
    }
    // 5. Constant objects at absolute addresses.
    for (uint32_t i = 0; i < vec_size(const_list); i++) {
        symbol *s = static_cast<symbol *>(vec_get(const_list, i));
        if (!absolute(s) || declared_only(s))
            continue;
        if (global(s))
            emit_globalSym(s);
        // With no initial values there is nothing to label, so only storage is written and no
        // section is selected.
        if (!vec_size(s->s_initlist)) {
            emit_dataSym(s);
            continue;
        }
        psect_select(s, idata_psect(s));
        psect_flushPending(0, 0);
        labelled_values(s);
    }
    // 6. Uninitialised storage goes to its space's list.
    for (uint32_t i = 0; i < vec_size(bss_list); i++) {
        symbol *s = static_cast<symbol *>(vec_get(bss_list, i));
        declare_storage(s);
        // Only queued here; dataEmitSpace writes the storage and counts it for clearing. An object
        // without a space gets just its declaration.
        if (!declared_only(s) && s->s_space)
            vec_append(s->s_space->v_place1, s);
    }
    // 7. Persistent storage at once.
    for (uint32_t i = 0; i < vec_size(nv_list); i++) {
        symbol *s = static_cast<symbol *>(vec_get(nv_list, i));
        declare_storage(s);
        // Written directly instead of through v_place1, so persistent objects do not enter the
        // count of storage to clear.
        if (!declared_only(s) && sym_isNotBtemp(s))
            emit_dataSym(s);
    }
    // 8. String literals, the empty ones first.
    std::vector<lex_string *> strings;
    vector *kept = lexStrings();
    for (uint32_t i = 0; i < vec_size(kept); i++)
        strings.push_back(static_cast<lex_string *>(vec_get(kept, i)));
    if (!strings.empty()) {
        std::stable_sort(strings.begin(), strings.end(), ranks_before);
        // A length of 0 or 1 counts as empty. The partition must be stable to keep the sorted
        // order: lengths 6, 1, 4 sort to 6, 4, 1 and end as 1, 6, 4.
        std::stable_partition(strings.begin(), strings.end(),
                              [](const lex_string *s) { return s->length <= 1; });
        psect_select(nullptr, strings_psect());
        psect_flushPending(0, 0);
        for (lex_string *str : strings) {
            gen_statement(buildtree(LABEL, nodeId(str->sym), nullptr));
            emit_retlwString(str->data, str->length);
        }
    }
    // 9. Strings merged into others.
    vector *merged = lexMergedStrings();
    for (uint32_t i = 0; i < vec_size(merged); i++) {
        const lex_string *m = static_cast<const lex_string *>(vec_get(merged, i));
        // A merged string takes no storage; its name becomes an address inside its container, for
        // example offset 4 gives the container's label plus 4.
        if (m->container)
            out_printf("%s\tequ\t%s+%u\n", out_name(m->sym), out_name(m->container->sym), m->offset);
    }
    // 10-11. Floating constants and the configuration block.
    fconstFlush();
    configEmitBlock();
    // 12. Back to the output file's own lines; without an output name the
    //     name is empty, never a null text.
    std::printf("\tfile\t\"%s\"\n\tline\t#\n", outfile_label());
    // 13. The start-up code.
    emit_cinitStart();
    // Each list gets its own call, and so its own copying and clearing code, all between the start
    // and end of the start-up code.
    dataEmitSpace(space_list);
    dataEmitSpace(space_list2);
    ivt_selectBase();
    emit_cinitEnd();
}
