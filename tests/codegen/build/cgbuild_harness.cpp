// Expressions through the readers and the builder, and typed trees printed.
#include "tests/codegen/build/cgbuild_harness.h"

#include <cstdio>

#include "support/alert.h"
#include "codegen/front/passes.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "codegen/front/fold.h"
#include "codegen/front/lower.h"
#include "codegen/front/optimise.h"
#include "codegen/front/prepare.h"
#include "support/vector.h"

namespace cgbuild {

// Lets tests state expressions as prefix text and compare trees as strings. A text_source hands
// tokens to getexpr, read returns the finished tree, and typed walks it back into prefix text with
// the type behind each node. Message lines take another path: fresh installs keep_line as the
// output hook, keep_line appends to the shared lines vector, and said and shown search it. A test
// therefore calls fresh first, and clears lines itself when it wants to look at one case alone.
std::vector<std::string> lines;

namespace {
// Kept for the tests and still written, so a test that ends the process
// shows why.
void keep_line(const char *line)
{
    lines.emplace_back(line);
    std::fputs(line, stderr);
}

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
}    // namespace

text_source::text_source(std::string t, tnode *base_tree) : text(std::move(t)) { base = base_tree; }

// The pointer returned leads into the token member, so it holds only until the next call
// overwrites it. Text with nothing but white space left gives null, the same as the end.
const char *text_source::nextToken()
{
    while (pos < text.size() && space(text[pos]))
        pos++;
    if (pos >= text.size())
        return nullptr;
    size_t start = pos;
    while (pos < text.size() && !space(text[pos]))
        pos++;
    token = text.substr(start, pos - start);
    // In "[; ;note" the blank after "[;" goes with the token, so restOfLine then starts exactly at
    // ";note".
    if (pos < text.size())
        pos++;    // the white space that ends a token is taken with it
    return token.c_str();
}

const char *text_source::restOfLine()
{
    if (pos >= text.size())
        return nullptr;
    size_t end = text.find('\n', pos);
    if (end == std::string::npos)
        end = text.size();
    line = text.substr(pos, end - pos);
    // Steps over the newline, so the next token comes from the following line. An empty line
    // yields "", while null means the text is used up.
    pos = end < text.size() ? end + 1 : end;
    return line.c_str();
}

void fresh()
{
    cgtree::fresh_pass();
    // Messages are reported once per position: each test reads at lines of
    // its own.
    static unsigned first_line = 1;
    first_line += 1000;
    cur_line = first_line;
    lines.clear();
    pending_comment = nullptr;
    alert_set_output_hook(keep_line);
}

bool said(const std::string &text)
{
    for (const std::string &l : lines)
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

std::vector<unsigned> shown()
{
    std::vector<unsigned> numbers;
    for (const std::string &l : lines) {
        // Only the first parenthesis of a line is tried. A line where no number follows it adds
        // nothing, so the result can be shorter than lines.
        const size_t open = l.find('(');
        if (open == std::string::npos)
            continue;
        unsigned n = 0;
        if (std::sscanf(l.c_str() + open, "(%u)", &n) == 1)
            numbers.push_back(n);
    }
    return numbers;
}

tnode *read(const std::string &text, tnode *base)
{
    text_source in(text, base);
    return getexpr(&in);
}

// Follows t_sub from the outermost type inwards: a pointer to const unsigned char gives "*", then
// "D", then "uc". Function parameters are not shown, and a chain that ends before a named type, or
// a null type, ends in "-".
std::string typeCode(const ctype *t)
{
    std::string s;
    while (t) {
        switch (t->t_item) {
        case T_QUALIFIED:
            if (t->t_qual & QUAL_VOLATILE)
                s += 'V';
            if (t->t_qual & QUAL_CONST)
                s += 'D';
            break;
        case T_PTR: s += '*'; break;
        case T_FTN: s += '('; break;
        case T_ARRAY: s += "[" + std::to_string(t->t_dim) + "]"; break;
        case T_BASIC:
        case T_STRUCT:
        case T_ENUM: return s + (t->t_name ? t->t_name : "?");
        default: return s + "?";
        }
        t = t->t_sub;
    }
    return s + "-";
}

std::string typed_freed(tnode *tree)
{
    // The text has to be built before the tree is freed. The caller's pointer is dead afterwards.
    std::string s = typed(tree);
    treeFree(tree);
    return s;
}

std::string typed(const tnode *tree)
{
    if (!tree)
        return "(none)";
    std::string s;
    switch (tree->t_op) {
    case ID:
        if (!tree->t_sym)
            s = "?";
        else
            s = (tree->t_sym->s_flags & SF_HELPER) ? symBasename(tree->t_sym) : symName(tree->t_sym);
        break;
    case CONST: s = std::to_string(tree->t_val); break;
    case REG: s = "R" + std::to_string(tree->t_val); break;
    case FCONST: {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%g", tree->t_fval);
        s = buf;
        break;
    }
    default: s = tree->t_op < TREEOP_COUNT ? treeop_text[tree->t_op] : "?"; break;
    }
    // A node with an argument list shows its length after a quote, as in "'2", and the arguments
    // themselves follow any operands.
    if (vec_size(tree->t_args))
        s += "'" + std::to_string(vec_size(tree->t_args));
    s += "`" + typeCode(tree->t_type);
    uint64_t arity = tnodeArity(tree);
    if (arity == UNARY || arity == BINARY)
        s += " " + typed(tree->t_left);
    if (arity == BINARY)
        s += " " + typed(tree->t_right);
    for (uint32_t i = 0; i < vec_size(tree->t_args); i++)
        s += " " + typed(static_cast<const tnode *>(vec_get(tree->t_args, i)));
    return s;
}

std::string stage(const std::string &mode, const std::string &text)
{
    tnode *t = read(text);
    if (mode == "fold") {
        t = treeFold(t);
    } else if (mode == "lower") {
        // Each walk returns the root to go on with, so t is replaced every time. Folding comes
        // last and sees what the member walk made.
        t = treeWalk(WALK_POST, nullptr, t, markCallAssignVisitor, 0, 0, 0);
        t = treeWalk(WALK_POST, nullptr, t, membVisitor, 0, 0, 0);
        t = treeWalk(WALK_POST, nullptr, t, foldVisitor, 0, 0, 0);
    } else if (mode == "opt") {
        t = treeOptimise(t);
    } else if (mode == "prepare") {
        t = treePrepare(t);
    } else {
        // An unknown mode still owns the tree it read. The text returned makes the comparison fail
        // with the mode's name in it.
        treeFree(t);
        return "unknown mode " + mode;
    }
    std::string s = typed(t);
    treeFree(t);
    return s;
}

}    // namespace cgbuild
