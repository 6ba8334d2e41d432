// Test harness for expression trees: fixed symbols, prefix text in and out.
#include "tests/codegen/tree/cgtree_harness.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "support/alert.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "codegen/front/spaces.h"
#include "support/stringcache.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "support/vector.h"
#include "codegen/front/wholeprog.h"
#include "codegen/zim/interrupts.h"

namespace cgtree {

// Builds expression trees from prefix text and prints them back, so that a test can state its
// input and expected result as short strings. fresh_pass resets the globals of a pass and defines
// the fixed symbols. It has to run before parse, because a symbol token is looked up in the table
// that define fills. parse works on an explicit stack of unfinished nodes and hands back a tree
// that the caller must free. print walks a tree with its own work list and uses the reverse table
// to show the short names.
std::string last_error;
std::vector<unsigned> raised;

namespace {
// Both maps hold pointers to the symbols of the current pass. define writes them together, and
// fresh_pass empties them before it defines the fixed symbols again.
std::map<std::string, symbol *> symbols;
std::map<const symbol *, std::string> names;    // the harness name of a symbol

// Installed by fresh_pass as the alert hook, so the numbers collect in the order the messages
// come.
void note_msg(unsigned n) { raised.push_back(n); }

// Base 0 lets the prefix choose the radix: "0x80" gives 128 and "010" gives 8. The digit tests
// keep operators such as "-" and "->" from being taken for numbers. out is written on success
// only.
bool parse_int(const std::string &s, int64_t &out)
{
    if (s.empty())
        return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 0);
    if (*end || errno == ERANGE || !(std::isdigit(uint8_t(s[0])) || ((s[0] == '-' || s[0] == '+') && s.size() > 1 &&
                                                                     std::isdigit(uint8_t(s[1])))))
        return false;
    out = v;
    return true;
}

// Requires a point or an exponent. An integer too large for parse_int, such as
// 99999999999999999999, therefore ends as an unknown token and not as an inexact FCONST.
bool parse_float(const std::string &s, double &out)
{
    if (s.empty() || s.find_first_of(".eE") == std::string::npos || !(std::isdigit(uint8_t(s[0])) || s[0] == '-'))
        return false;
    char *end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return *end == 0;
}

// Splits "X'N`T" into X, the argument count and the type string.
void split_suffixes(const std::string &tok, std::string &base, int &nargs, std::string &type)
{
    // For "('1`i" the results are "(", 1 and "i". A token without suffixes comes back whole, with
    // a count of 0 and an empty type.
    base = tok;
    nargs = 0;
    type.clear();
    // The type is cut off first, so the search for the quote sees the operator and its count
    // alone. A backquote in first place is left as part of the token.
    const size_t bq = base.find('`');
    if (bq != std::string::npos && bq > 0) {
        type = base.substr(bq + 1);
        base.resize(bq);
    }
    const size_t q = base.rfind('\'');
    if (q != std::string::npos && q > 0 && q + 1 < base.size()) {
        nargs = std::atoi(base.c_str() + q + 1);
        base.resize(q);
    }
}

// Runs once the operands are attached, since the answer may depend on their types. It applies no
// usual arithmetic conversions: where the left operand's type is not wanted, the text has to give
// `T. The result is null when the type needed from an operand is missing.
ctype *result_type(const tnode *t)
{
    const uint64_t dope = dopetab[t->t_op];
    switch (dope & DOPTYPE) {
    case DT_INT:
        return type_int;
    case DT_BOOL:
        return type_bit;
    case DT_VOID:
        return type_void;
    default:
        break;
    }
    ctype *lt = t->t_left ? t->t_left->t_type : nullptr;
    switch (t->t_op) {
    case STAR:
        return lt ? typeSub(typeUnqual(lt)) : nullptr;
    case ADDR:
        return lt ? typeDerive(lt, T_PTR) : nullptr;
    case CONV:
        return t->t_right ? t->t_right->t_type : lt;
    default:
        return lt;
    }
}

// An operator whose operands are still being read. filled counts up to need, which is the operands
// plus the 'N arguments, and the node is then typed and popped.
struct pending {
    tnode *node;
    int need;     // operands and arguments still to come
    int filled;
    ctype *type;  // from `T, or none
};
}

void fresh_pass(memspace *desc)
{
    settings_reset();
    // Set ahead of symInit and the definitions below, so that they run with this device
    // description in place.
    device_memspaces = desc;
    cur_file = sc_intern("t.c");
    cur_line = 1;
    // Takes the address of cur_line, so a later change of the line needs no second call.
    alert_set_position(cur_file, &cur_line, nullptr, nullptr);
    alert_set_pre_hook(note_msg);
    raised.clear();
    symInit();
    pointGraphCompleted = 0;
    cur_intlevel = 0;
    int_reset();
    use_diagnostics = 0;
    cur_function = nullptr;
    treesChanged = 0;
    symbols.clear();
    names.clear();
    for (const char *n : {"a", "b", "c"})
        define(n, "i", STG_EXTERN);
    define("u", "ui", STG_EXTERN);
    define("uc", "uc", STG_EXTERN);
    define("sc", "c", STG_EXTERN);
    define("lg", "l", STG_EXTERN);
    // The flag is 1 just while ll gets its type and is 0 for the rest of the pass. Tests that want
    // 64-bit integers set it themselves.
    longlong_flags = 1;
    define("ll", "o", STG_EXTERN);
    longlong_flags = 0;
    define("d", "d", STG_EXTERN);
    define("p", "*i", STG_EXTERN);
    define("q", "*i", STG_EXTERN);
    symbol *vs = define("vs", "Vuc", STG_EXTERN, SF_ABSOLUTE);
    vs->s_value = 0x0C;
    // f is defined ahead of loc and prm because both name it as their owner and are entered in its
    // lists.
    symbol *f = define("f", "(i", STG_EXTERN);
    define("g", "(i", STG_EXTERN)->s_track |= TR_REENTRANT;
    symbol *loc = define("loc", "i", STG_AUTO);
    loc->s_owner = f;
    vec_append(f->s_autolist, loc);
    symbol *prm = define("prm", "i", STG_PARAM, SF_PARAM);
    prm->s_owner = f;
    if (!f->s_paramlist)
        f->s_paramlist = VEC_CREATE();
    vec_append(f->s_paramlist, prm);
}

// Flags are added to those the symbol has, so defining a name again does not clear earlier ones.
// The name maps are updated too, which makes the symbol usable in parse and print at once.
symbol *define(const char *name, const char *type_string, uint32_t storage, uint64_t flags)
{
    // External names carry a leading underscore in the intermediate code,
    // which also keeps them apart from the basic-type names.
    symbol *s = symFindOrAdd(sc_intern((std::string("_") + name).c_str()));
    s->s_type = typeFromString(type_string);
    s->s_storage = storage;
    s->s_class = VAR;
    s->s_flags |= flags;
    // Functions keep the space they have; other objects go to the data space. A caller that wants
    // another space sets s_space afterwards, as the tests do for code and NULL.
    if (s->s_type && typeUnqual(s->s_type)->t_item != T_FTN)
        s->s_space = space_data;
    symbols[name] = s;
    names[s] = name;
    return s;
}

symbol *sym(const char *name)
{
    auto it = symbols.find(name);
    return it == symbols.end() ? nullptr : it->second;
}

// Reads one token at a time. An operator that needs operands is pushed; a leaf, or a node just
// completed, is attached to the top of the stack. In "+ a * b c" the c completes "*", which in
// turn completes "+", and that becomes the root.
tnode *parse(const std::string &text)
{
    last_error.clear();
    std::istringstream in(text);
    std::string tok;
    std::vector<pending> stack;
    tnode *root = nullptr;
    // A node is linked into its parent only after it has left the stack. The stacked nodes are
    // therefore separate partial trees, and freeing them one by one releases no node twice.
    auto fail = [&](const std::string &why) -> tnode * {
        last_error = why + " at \"" + tok + "\"";
        for (const pending &p : stack)
            treeFree(p.node);
        treeFree(root);
        return nullptr;
    };
    while (in >> tok) {
        std::string base, tstr;
        int nargs;
        split_suffixes(tok, base, nargs, tstr);
        ctype *type = nullptr;
        if (!tstr.empty() && !(type = typeFromString(tstr.c_str())))
            return fail("bad type");
        tnode *leaf = nullptr;
        int64_t iv;
        double fv;
        // Symbols are tried first, so a defined name hides a number, register or operator spelled
        // the same way.
        if (symbol *s = sym(base.c_str())) {
            leaf = nodeId(s);
        } else if (parse_int(base, iv)) {
            leaf = nodeConst(iv);
        } else if (parse_float(base, fv)) {
            leaf = nodeAlloc();
            leaf->t_op = FCONST;
            leaf->t_fval = fv;
            leaf->t_type = type_double;
        } else if (base.size() > 1 && base[0] == 'R' && parse_int(base.substr(1), iv)) {
            leaf = nodeAlloc();
            leaf->t_op = REG;
            leaf->t_val = iv;
            leaf->t_type = type_int;
        } else {
            tnode *n = nodeAlloc();
            int op = -1;
            if (base.rfind("BITFIELD=", 0) == 0) {
                unsigned w = 0, o = 0;
                if (std::sscanf(base.c_str() + 9, "%u,%u", &w, &o) != 2) {
                    nodeFree(n);
                    return fail("bad bit-field");
                }
                symbol *m = symNew();
                m->s_ismemb = m->s_isbitfield = 1;
                m->s_bitwidth = w;
                m->s_bitoffset = o;
                n->t_bitmemb = m;
                op = BITFIELD;
            } else {
                // Starts at 1, so operator 0 cannot be named in text. The first entry with the
                // same text wins.
                for (uint32_t i = 1; i < TREEOP_COUNT && op < 0; i++)
                    if (base == treeop_text[i])
                        op = int(i);
            }
            if (op < 0 || (dopetab[op] & ARITY) == RESW) {
                nodeFree(n);
                return fail("unknown token");
            }
            n->t_op = uint32_t(op);
            const uint64_t ar = dopetab[op] & ARITY;
            const int operands = ar == UNARY ? 1 : ar == BINARY ? 2 : 0;
            if (nargs > 0)
                n->t_args = VEC_CREATE();
            // Operators with neither operands nor arguments, such as TYPE, fall through and are
            // handled as leaves.
            if (operands + nargs > 0) {
                stack.push_back({n, operands + nargs, 0, type});
                continue;
            }
            leaf = n;
        }
        // Replaces the type and leaves the value alone: "300`uc" would keep 300 in t_val.
        if (type)
            leaf->t_type = type;
        tnode *done = leaf;
        while (done) {
            if (stack.empty()) {
                if (root)
                    return fail("text after the tree");
                root = done;
                break;
            }
            pending &top = stack.back();
            tnode *t = top.node;
            const uint64_t ar = tnodeArity(t);
            const int operands = ar == UNARY ? 1 : ar == BINARY ? 2 : 0;
            // Operands fill up before arguments. For "('1 g .. a" the third tree, a, goes to
            // t_args; an operator without operands sends its first tree there.
            if (top.filled == 0 && operands >= 1)
                t->t_left = done;
            else if (top.filled == 1 && operands == 2)
                t->t_right = done;
            else
                vec_append(t->t_args, done);
            top.filled++;
            if (top.filled < top.need) {
                done = nullptr;
                continue;
            }
            t->t_type = top.type ? top.type : result_type(t);
            // A direct call names its function, as the builder records it.
            if (t->t_op == CALL && t->t_left && t->t_left->t_op == ID)
                t->t_funptr = t->t_left->t_funptr = t->t_left->t_sym;
            // Counts the two operands and not the arguments. With leaves at 0, "+ a * b c" gives
            // "*" height 1 and "+" height 2.
            const uint32_t hl = t->t_left ? t->t_left->t_height : 0;
            const uint32_t hr = t->t_right ? t->t_right->t_height : 0;
            t->t_height = (hl > hr ? hl : hr) + 1;
            // top refers to the popped entry from here on, so its type is read above and the node
            // is kept in t.
            stack.pop_back();
            done = t;
        }
    }
    if (!stack.empty()) {
        // No token is left to blame, so the message names the end of the text.
        tok = "end";
        return fail("missing operands");
    }
    if (!root)
        last_error = "empty text";
    return root;
}

// The work list takes the place of recursion, so a deep tree cannot exhaust the call stack.
// Constants come out in decimal: 0x80 prints as 128.
std::string print(const tnode *tree)
{
    std::string out;
    std::vector<const tnode *> work;
    if (tree)
        work.push_back(tree);
    while (!work.empty()) {
        const tnode *t = work.back();
        work.pop_back();
        if (!out.empty())
            out += ' ';
        // A missing operand is queued as null and shown, so a damaged tree stays visible in the
        // output.
        if (!t) {
            out += "<none>";
            continue;
        }
        switch (t->t_op) {
        case CONST:
            out += std::to_string(t->t_val);
            break;
        case FCONST: {
            std::ostringstream s;
            s << t->t_fval;
            out += s.str();
            break;
        }
        case ID:
            if (!t->t_sym)
                out += "<nosym>";
            else if (auto it = names.find(t->t_sym); it != names.end())
                out += it->second;
            else
                out += t->t_sym->s_lexname;
            break;
        case REG:
            out += "R" + std::to_string(t->t_val);
            break;
        case BITFIELD:
            if (t->t_bitmemb) {
                out += "BITFIELD=" + std::to_string(t->t_bitmemb->s_bitwidth) + "," +
                       std::to_string(t->t_bitmemb->s_bitoffset);
                break;
            }
            [[fallthrough]];
        default:
            out += t->t_op < TREEOP_COUNT ? treeop_text[t->t_op] : "<bad>";
            break;
        }
        if (t->t_args && vec_size(t->t_args))
            out += "'" + std::to_string(vec_size(t->t_args));
        // Pushed in reverse: left, right, then the arguments.
        for (uint32_t i = vec_size(t->t_args); i-- > 0;)
            work.push_back(static_cast<const tnode *>(vec_get(t->t_args, i)));
        const uint64_t ar = tnodeArity(t);
        if (ar == BINARY)
            work.push_back(t->t_right);
        if (ar == UNARY || ar == BINARY)
            work.push_back(t->t_left);
    }
    return out;
}

}    // namespace cgtree
