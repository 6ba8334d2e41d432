// Code-coverage instrumentation (--codecov=ram): each function's block graph
// goes to the coverage tool, whose chosen probe blocks get a bit that a
// statement at their start sets; every block is labelled, and a table at the
// end of the output maps each bit to the code ranges it covers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "codegen/front/backend.h"
#include "codegen/front/build.h"
#include "codegen/front/datalists.h"
#include "codegen/front/main.h"
#include "codegen/front/optimise.h"
#include "codegen/front/placement.h"
#include "codegen/front/prepare.h"
#include "codegen/front/spaces.h"
#include "codegen/front/storage.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "codegen/select/outbuf.h"
#include "codegen/wholeprog/blocks.h"
#include "codegen/wholeprog/reports.h"
#include "codegen/wholeprog/track.h"
#include "codegen/wholeprog/wholeprog_int.h"
#ifndef CG_ZIM18
#include "codegen/zim/psect.h"
#endif
#include "support/alert.h"
#include "support/osdep.h"
#include "support/stringcache.h"
#include "support/uxml2.h"
#include "support/vector.h"
#include "support/wexdebug.h"
#include "support/wexinstdir.h"

namespace {
// Adds coverage probes to a program and later writes the table that describes them. ccovInstrument
// writes the block graphs to a temporary file, runs the tool on it and reads back which blocks to
// probe; it then makes a bit variable per probe, puts an assignment at the start of the block and
// returns the records. ccovInfoTable turns these records into assembler text, so it has to run
// after ccovInstrument, which makes the labels and bits it names. The states map is shared by the
// steps: a block goes from none to probe to done, so that it is not probed twice.
enum : uint8_t { COV_NONE = 0, COV_PROBE = 1, COV_DONE = 2 };

struct cov_state {
    uint8_t state = COV_NONE;
    std::vector<uint32_t> covered;    // as the tool listed them after the probe
};

// Made by ccovInstrument, one for each probe, and read by ccovInfoTable through an untyped vector.
struct ccov_record {
    symbol *bit;
    std::vector<bblock *> blocks;     // the probe block first
};

std::unordered_map<const bblock *, cov_state> states;
// Tells apart the labels of different functions, whose block numbers begin again; ccovBlockLabel
// raises it.
uint32_t label_counter;
uint32_t bit_counter;
// Keyed by (function, block): two pairs whose printed forms run together
// ("_f1" 2 and "_f" 12) still get bits of their own.
std::map<std::pair<const symbol *, uint32_t>, symbol *> bits;

// The block graph must have been built before this is asked, since a function without blocks is
// passed over. Library functions and those excluded or unreferenced get neither labels nor probes.
bool instrumented(const symbol *fn)
{
    return fn && fn->s_func && !(fn->s_flags & SF_LIBRARY) && !(fn->s_track & (TR_EXCLUDED | TR_UNREFERENCED)) &&
           !funcBlocks(fn->s_func).empty();
}

// Without a parent the element is the root of a new tree; otherwise it belongs to its parent and
// goes when the tree is freed.
xml_node *element(xml_node *parent, const char *name, const char *text = nullptr)
{
    xml_node *n = xml_node_create(name);
    if (text)
        xml_node_set_text(n, text);
    if (parent)
        xml_node_add_child(parent, n);
    return n;
}

void attribute(xml_node *n, const char *name, const char *value)
{
    xml_attr *a = xml_attr_create(name);
    xml_attr_set_value(a, value);
    xml_node_add_attribute(n, a);
}

// Writes each block with its number and, if it has any, the numbers of its successors separated by
// spaces: a block 0 that branches to 1 and 2 gets the text 1 2. Functions go by s_basename, the
// name that read_answer looks up again.
xml_node *export_graphs(const std::vector<symbol *> &fns)
{
    xml_node *root = element(nullptr, "wexcov");
    for (symbol *fn : fns) {
        xml_node *f = element(root, "fn");
        attribute(f, "name", fn->s_basename);
        const std::vector<bblock *> &blocks = funcBlocks(fn->s_func);
        for (size_t i = 0; i < blocks.size(); i++) {
            const bblock *b = blocks[i];
            xml_node *bb = element(f, "bb");
            const bool last = i + 1 == blocks.size();
            if (b->b_num == 0)
                attribute(bb, "type", "entry");
            else if (last)
                attribute(bb, "type", "exit");
            element(bb, "idx", sc_printf("%u", b->b_num));
            if (!b->b_succ.empty()) {
                std::string succs;
                for (const bblock *s : b->b_succ)
                    succs += (succs.empty() ? "" : " ") + std::to_string(s->b_num);
                element(bb, "succs", succs.c_str());
            }
            // A function of one block would have an entry and no exit, as the single block took
            // the entry type above. A second element with the same number 0 serves as the exit.
            if (last && b->b_num == 0) {
                xml_node *twin = element(f, "bb");
                attribute(twin, "type", "exit");
                element(twin, "idx", "0");
            }
        }
    }
    return root;
}

std::vector<xml_node *> children_of(const xml_node *n)
{
    std::vector<xml_node *> out;
    vector *v = xml_node_children(n);
    for (uint32_t i = 0; i < vec_size(v); i++)
        out.push_back(static_cast<xml_node *>(vec_get(v, i)));
    vec_destroy(v);
    return out;
}

// The block numbers of an element's text; false when a word is no number.
bool block_numbers(const char *text, std::vector<uint32_t> &out)
{
    // Reads decimal numbers between white space, so 3 5 7 gives three entries and 12a fails. Text
    // that is null or blank succeeds with no numbers, which the caller has to test for. After a
    // failure the numbers read so far remain in out.
    for (const char *p = text ? text : ""; *p;) {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
            p++;
        if (!*p)
            break;
        uint64_t n = 0;
        const char *start = p;
        // The limit is tested before each digit is added, so n stops growing soon after it passes
        // 32 bits and the 64-bit sum cannot wrap.
        while (*p >= '0' && *p <= '9' && n <= 0xFFFFFFFFu)
            n = n * 10 + uint64_t(*p++ - '0');
        if (p == start || n > 0xFFFFFFFFu || (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r'))
            return false;
        out.push_back(uint32_t(n));
    }
    return true;
}

// Searches by number and not by index; null means that the function has no such block.
bblock *block_numbered(symbol *fn, uint32_t n)
{
    for (bblock *b : funcBlocks(fn->s_func))
        if (b->b_num == n)
            return b;
    return nullptr;
}

// Marks the probe blocks that the tool chose. If the file cannot be opened or read there are no
// probes and no message from here.
void read_answer(const char *path, const std::vector<symbol *> &fns)
{
    FILE *in = std::fopen(path, "r");
    xml_node *root = in ? xml_read(in) : nullptr;
    if (in)
        std::fclose(in);
    if (!root)
        return;
    std::map<std::string, symbol *> by_name;
    // emplace keeps the first function when two have the same name.
    for (symbol *fn : fns)
        by_name.emplace(fn->s_basename, fn);
    for (xml_node *f : children_of(root)) {
        xml_attr *name = xml_node_find_attribute(f, "name");
        if (std::strcmp(xml_node_name(f), "fn") != 0 || !name || !xml_attr_value(name))
            continue;
        auto it = by_name.find(xml_attr_value(name));
        if (it == by_name.end())
            continue;
        for (xml_node *e : children_of(f)) {
            std::vector<uint32_t> nums;
            // The first number is the block to probe and the rest are the blocks it stands for: 4
            // 5 7 puts a probe in block 4 that also covers 5 and 7.
            if (!block_numbers(xml_node_text(e), nums) || nums.empty())
                continue;
            bblock *probe = block_numbered(it->second, nums[0]);
            if (!probe)
                continue;
            cov_state &st = states[probe];
            // A second answer for the same block is ignored, as is one for a block that was probed
            // in an earlier run.
            if (st.state != COV_NONE)
                continue;
            st.state = COV_PROBE;
            st.covered.assign(nums.begin() + 1, nums.end());
        }
    }
    xml_node_free_tree(root);
}

// Makes the variable behind a probe. The running count keeps the names apart, and the block number
// follows it: the third bit, made for block 7, is __ccovbit3_7.
symbol *new_bit(bblock *b, uint32_t block)
{
    bit_counter++;
    const char *name = sc_printf("__ccovbit%u_%u", bit_counter, block);
    symbol *s = symNew();
    s->s_basename = s->s_lexname = s->s_callname = name;
    s->s_class = VAR;
    s->s_storage = STG_EXTERN;
    // Nothing in the program reads the bit, so it is volatile to keep the store from being
    // optimised away.
    s->s_type = typeQualify(type_bit, QUAL_VOLATILE);
    s->s_filename = b->b_file;
    s->s_line = b->b_lineno;
    s->s_flags |= SF_COVERAGEBIT | SF_REFERENCED;
    s->s_usecount = 1;
    s->s_label = labelNew();
    // The symbol that symInstall answers is the one to go on with, so storage and space are given
    // to x and not to s.
    symbol *x = symInstall(s);
    symDeclareAlloc(x);
    symSetSpace(x);
    return x;
}

#ifdef CG_ZIM18
// The high-end psects are not built yet: the table stays in the current one.
void select_table_psect(bool) {}
#else
void select_table_psect(bool header)
{
    psect_chooseKind(nullptr, header ? PK_CODECOV_HDR : PK_CODECOV);
    psect_flushPending(0, 0);
}
#endif

void probe_statement(funcrec *fr, bblock *b, symbol *bit)
{
    // Builds the assignment of 1 to the bit and takes it through the optimising and preparing
    // steps, which may leave no tree; then nothing is inserted.
    tnode *t = buildtree(ASSIGN, nodeId(bit), constOfType(1, type_int));
    t = treePrepare(treeOptimise(t));
    if (!t)
        return;
    // The probe takes the source position of its block, having none of its own.
    t->t_file = b->b_file;
    t->t_line = b->b_lineno;
    // The blocks were covered before the probes came: the statement is
    // matched here, or the function output would write nothing for it.
    coverStatement(fr, t, nullptr, b);
    b->stmts.insert(b->stmts.begin(), t);
}
}    // namespace

// A start label raises the counter and an end label uses it as it stands, so the two of a block
// must be asked for in turn, start first. The first block of all, if its number is 0, gets
// __ccov1_start_blk0 and __ccov1_end_blk0.
const char *ccovBlockLabel(bool start, uint32_t block)
{
    if (start)
        label_counter++;
    return sc_printf("__ccov%u_%s_blk%u", label_counter, start ? "start" : "end", block);
}

// Answers a vector of ccov_record, empty when no block was chosen.
vector *ccovInstrument(vector *functions)
{
    vector *records = VEC_CREATE();
    std::vector<symbol *> fns;
    for (uint32_t i = 0; i < vec_size(functions); i++) {
        auto *fn = static_cast<symbol *>(vec_get(functions, i));
        if (instrumented(fn))
            fns.push_back(fn);
    }
    // 1: the graphs to a file of our own, a second name for the answer.
    char *in_name = tmp_unique();
    char *out_name = tmp_unique();
    xml_node *tree = export_graphs(fns);
    FILE *in = std::fopen(in_name, "w");
    const bool written = in && xml_write(tree, in);
    // Buffered output may fail as late as the close, so a failing close is reported like a failed
    // open or write.
    if (in && std::fclose(in) != 0)
        alert_msg(461, "code coverage", in_name);
    else if (!written)
        alert_msg(461, "code coverage", in_name);
    xml_node_free_tree(tree);
    // 2-3: the tool from the installation, with an argument vector.
    const char *bin = wexinstdir(WEXINSTDIR_BIN);
    const char *name = (os_flags() & OS_FLAG_WINDOWS) ? "wex-ccov.exe" : "wex-ccov";
    const char *tool = sc_printf("%s/%s", bin ? bin : ".", name);
    if (!file_exists(tool))
        alert_msg(2045, tool);
    vector *argv = VEC_CREATE();
    // The first argument is the path of the program itself, as a started program expects.
    vec_append(argv, const_cast<char *>(tool));
    vec_append(argv, in_name);
    vec_append(argv, const_cast<char *>("-o"));
    vec_append(argv, out_name);
    const int status = db_spawn(tool, argv, 0);
    vec_destroy(argv);
    if (status != 0) {
        alert_printf("error (%d)  executing %s\n", status, tool);
        // A status that cannot be an exit status (not started) still fails.
        cg_exit(status > 0 && status < 256 ? status : 1);
    }
    // 4: the probe points.
    read_answer(out_name, fns);
    // 5: labels on every block, a bit and its statement on every probe.
    bool any_bit = false;
    vector *new_bits = VEC_CREATE();
    wp_coverage = 1;
    for (symbol *fn : fns) {
        for (bblock *b : funcBlocks(fn->s_func)) {
            // Every block gets its labels, probed or not, because the range of a probe can take in
            // blocks that have no probe.
            b->b_covstart = ccovBlockLabel(true, b->b_num);
            b->b_covend = ccovBlockLabel(false, b->b_num);
            auto st = states.find(b);
            if (st == states.end() || st->second.state != COV_PROBE)
                continue;
            // A reference into the map, so assigning to bit below also stores the new symbol
            // there; a pair seen before keeps its bit.
            symbol *&bit = bits[{fn, b->b_num}];
            if (!bit) {
                bit = new_bit(b, b->b_num);
                vec_append(new_bits, bit);
                any_bit = true;
            }
            auto *rec = new ccov_record{bit, {b}};
            for (uint32_t n : st->second.covered) {
                bblock *c = block_numbered(fn, n);
                bool seen = false;
                for (bblock *x : rec->blocks)
                    seen = seen || x == c;
                // Numbers that match no block are dropped and doubles are left out. With probe 4
                // and the list 4 5 5, the record holds blocks 4 and 5.
                if (c && !seen)
                    rec->blocks.push_back(c);
            }
            vec_append(records, rec);
            probe_statement(fn->s_func, b, bit);
            st->second.state = COV_DONE;
        }
    }
    // 6: the bits get their places.
    if (any_bit) {
        // The new variables came after the others were laid out, so they are placed here, and just
        // when there are some.
        dataLayoutAll();
        dataPlaceAll(new_bits, false);
    }
    vec_destroy(new_bits);
    // The probe statements change what the blocks know of the bank bits.
    track_programRounds(functions);
    return records;
}

// Writes one header and then an entry for each record whose function is still in the program.
void ccovInfoTable(vector *records)
{
    DB_ASSERT(vec_size(records));
    if (!vec_size(records))
        return;
    out_direct(";\n; Code-coverage Info Header\n;\n");
    select_table_psect(true);
    // SIZE counts the header itself: four db make 4 bytes and three ddw of four bytes make 12,
    // together 16. A field added here must change that number.
    out_direct("\tdb  16 ; SIZE\n\tddw 1  ; VERSION\n\tdb  1  ; POINTSIZE\n\tdb  8  ; UNITSIZE\n"
               "\tdb  1  ; FLAGS=SET\n\tddw 0  ; Reserved\n\tddw 0  ; Reserved\n");
    out_direct(";\n; Code-coverage Info\n;\n");
    select_table_psect(false);
    for (uint32_t i = 0; i < vec_size(records); i++) {
        auto *rec = static_cast<ccov_record *>(vec_get(records, i));
        DB_ASSERT(!rec->blocks.empty());
        if (rec->blocks.empty() || !rec->blocks.front()->owner)
            continue;
        // Asked again although ccovInstrument did so before, since the marks on the function may
        // have changed between the two.
        symbol *fn = rec->blocks.front()->owner->f_funcsym;
        if (!fn || (fn->s_track & (TR_EXCLUDED | TR_UNREFERENCED)))
            continue;
        std::string list;
        for (const bblock *b : rec->blocks)
            list += (list.empty() ? "" : ",") + std::to_string(b->b_num);
        out_direct("\t; Function: %s, coverage: %s\n", symName(fn), list.c_str());
        const char *bit = rec->bit->s_basename;
        // The value of a bit symbol counts bits, so the assembler divides it for the byte address
        // and takes the low three bits for the place in the byte: 261 gives byte 32, bit 5.
        out_direct("\tddw 0 \t; CC_ADDR_SPACE=Data\n\tddw (%s)/8 \t; CC_ADDR\n\tddw 1 \t; NUM_POINTS\n"
                   "\tddw (%s)&7 \t; OFFSET\n\tddw 0 \t; Reserved\n\tddw 1 \t; RANGE_SPACE=Program\n",
                   bit, bit);
        // Collected before anything is written about them, because the number of ranges comes
        // ahead of the ranges. Removed blocks are left out, and so are empty ones unless B_KEEPEND
        // is set.
        std::vector<const bblock *> ranges;
        for (const bblock *b : rec->blocks)
            if (!(b->b_flags & B_REMOVED) && (!b->stmts.empty() || (b->b_flags & B_KEEPEND)))
                ranges.push_back(b);
        DB_ASSERT(!ranges.empty());
        out_direct("\tddw %u \t; NUM_RANGES\n", unsigned(ranges.size()));
        for (const bblock *b : ranges) {
            out_direct("\tddw %s \t; block %u START_ADDR\n", b->b_covstart ? b->b_covstart : "0", b->b_num);
            out_direct("\tddw %s \t; block %u END_ADDR\n", b->b_covend ? b->b_covend : "0", b->b_num);
        }
    }
}
