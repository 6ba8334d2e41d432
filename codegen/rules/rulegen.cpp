// The rule-table generator: reads the rule files and writes the rule table,
// the transition table and the candidate lists of the baseline/mid-range code
// generator as constant C++ data. Every error names the rule file and line;
// any error ends the run with status 1 and writes nothing.
//
//   rulegen --tables TABLES.cpp --names NAMES.cpp FILE.rules...
//
// The language is described in codegen/rules/README.md.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "codegen/front/config.h"
#include "codegen/front/tree.h"
#include "codegen/select/prednames.h"
#include "codegen/select/regtable.h"
#include "codegen/select/rules.h"

namespace {

struct Loc {
    std::string file;
    unsigned line = 0;
    std::string via;   // " (in family F used at file:line)" for family bodies
};

unsigned error_count;

void error(const Loc &at, const std::string &msg)
{
    std::fprintf(stderr, "%s:%u: %s%s\n", at.file.c_str(), at.line, msg.c_str(), at.via.c_str());
    error_count++;
}

std::string in_quotes(const std::string &s) { return "\"" + s + "\""; }

// ---- Source lines and statements ---------------------------------------------

struct SrcLine {
    std::string text;   // comment removed
    Loc at;
};

struct Family {
    std::vector<std::string> params;
    std::vector<SrcLine> body;
    Loc at;
};

std::map<std::string, Family> families;

// A statement: its lines joined by '\n', with the line of every character.
struct Stmt {
    std::string text;
    std::vector<const SrcLine *> line_of;
    std::vector<SrcLine> owned;   // the lines, kept alive here
};

std::string strip_comment(const std::string &line)
{
    bool in_string = false;
    for (size_t i = 0; i < line.size(); i++) {
        char c = line[i];
        if (in_string) {
            if (c == '\\' && i + 1 < line.size())
                i++;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '#') {
            return line.substr(0, i);
        }
    }
    return line;
}

std::string first_word(const std::string &line)
{
    size_t i = line.find_first_not_of(" \t\r");
    if (i == std::string::npos)
        return "";
    size_t j = i;
    while (j < line.size() && (std::isalnum((unsigned char)line[j]) || line[j] == '_'))
        j++;
    return line.substr(i, j - i);
}

bool starts_statement(const std::string &w)
{
    return w == "goal" || w == "rule" || w == "family" || w == "use" || w == "end" || w == "default" ||
           w == "reuse";
}

// ---- Character cursor over a statement ------------------------------------------

const char *const field_words[] = {"mode", "pred", "range", "lreg", "rreg", "result", "scratch",
                                   "clobber", "kind", "flags", "tmpl", "post", "loc"};

bool is_field_word(const std::string &w)
{
    for (const char *f : field_words)
        if (w == f)
            return true;
    return false;
}

struct Cursor {
    const Stmt &st;
    size_t i = 0;
    explicit Cursor(const Stmt &s) : st(s) {}

    Loc at(size_t pos) const
    {
        if (st.line_of.empty())
            return Loc{};
        if (pos >= st.line_of.size())
            pos = st.line_of.size() - 1;
        return st.line_of[pos]->at;
    }
    Loc here() const { return at(i); }
    void skip_ws()
    {
        while (i < st.text.size() && std::isspace((unsigned char)st.text[i]))
            i++;
    }
    bool at_end()
    {
        skip_ws();
        return i >= st.text.size();
    }
    char peek()
    {
        skip_ws();
        return i < st.text.size() ? st.text[i] : '\0';
    }
    bool take(char c)
    {
        if (peek() == c) {
            i++;
            return true;
        }
        return false;
    }
    bool take2(const char *two)
    {
        skip_ws();
        if (st.text.compare(i, 2, two) == 0) {
            i += 2;
            return true;
        }
        return false;
    }
    std::string ident()
    {
        skip_ws();
        size_t j = i;
        while (j < st.text.size() && (std::isalnum((unsigned char)st.text[j]) || st.text[j] == '_'))
            j++;
        std::string w = st.text.substr(i, j - i);
        i = j;
        return w;
    }
    // A word up to white space or a bracket or quote: register names such as
    // "status,2" and "btemp+0", predicate words such as "!left.ISBYTE".
    std::string bareword()
    {
        skip_ws();
        size_t j = i;
        while (j < st.text.size() && !std::isspace((unsigned char)st.text[j]) && !std::strchr("()\"", st.text[j]))
            j++;
        std::string w = st.text.substr(i, j - i);
        i = j;
        return w;
    }
    std::string peek_bareword()
    {
        size_t save = i;
        std::string w = bareword();
        i = save;
        return w;
    }
    bool digits_next()
    {
        char c = peek();
        return std::isdigit((unsigned char)c) || c == '-';
    }
    // A double-quoted string with C escapes; false (and an error) when malformed.
    bool string(std::string &out)
    {
        skip_ws();
        Loc start = here();
        if (i >= st.text.size() || st.text[i] != '"') {
            error(start, "a quoted text was expected");
            return false;
        }
        out.clear();
        for (i++; i < st.text.size(); i++) {
            char c = st.text[i];
            if (c == '"') {
                i++;
                return true;
            }
            if (c == '\n') {
                break;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (++i >= st.text.size())
                break;
            switch (char e = st.text[i]) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'b': out += '\b'; break;
            case '\\': out += '\\'; break;
            case '"': out += '"'; break;
            case 'x': {
                int v = 0, n = 0;
                while (n < 2 && i + 1 < st.text.size() && std::isxdigit((unsigned char)st.text[i + 1])) {
                    char h = st.text[++i];
                    v = v * 16 + (std::isdigit((unsigned char)h) ? h - '0' : (std::tolower(h) - 'a' + 10));
                    n++;
                }
                if (n == 0 || v == 0) {
                    error(here(), "\\x needs one or two hex digits, not zero");
                    return false;
                }
                out += char(v);
                break;
            }
            default:
                error(here(), std::string("unknown escape \\") + e + " in a quoted text");
                return false;
            }
        }
        error(start, "quoted text not closed on its line");
        return false;
    }
};

bool parse_int(const std::string &s, int64_t &v)
{
    if (s.empty())
        return false;
    errno = 0;
    char *end = nullptr;
    long long x = std::strtoll(s.c_str(), &end, 0);
    if (errno || *end)
        return false;
    v = x;
    return true;
}

// ---- Template check ----------------------------------------------------------------

// Checks the escapes of a template or location text the way the expander
// reads them; returns an empty text or what is wrong.
std::string check_template(const std::string &t, bool is_loc)
{
    size_t i = 0;
    bool after_semicolon = false;
    auto at = [&](size_t p) { return p < t.size() ? t[p] : '\0'; };
    auto describe = [&](size_t start, const std::string &what) {
        return "template escape \"" + t.substr(start, std::min<size_t>(i - start + 1, 12)) + "\" at offset " +
               std::to_string(start) + ": " + what;
    };
    // selector: N L R D S H U, or J with a path of 0 and 1 ended by N
    auto selector = [&](size_t start, std::string &err) {
        char c = at(i);
        if (std::strchr("NLRDSHU", c) && c) {
            i++;
            return true;
        }
        if (c == 'J') {
            i++;
            while (at(i) == '0' || at(i) == '1')
                i++;
            if (at(i) != 'N') {
                err = describe(start, "a J path must end with N");
                return false;
            }
            i++;
            return true;
        }
        err = describe(start, "a selector (N, L, R, J...N, D, S, H or U) is missing");
        return false;
    };
    auto number = [&]() {
        while (std::isdigit((unsigned char)at(i)))
            i++;
    };
    auto parts = [&](size_t start, std::string &err) {
        if (at(i) != '/')
            return true;
        i++;
        if (!std::isdigit((unsigned char)at(i)) || at(i) == '0') {
            err = describe(start, "a part count must follow /");
            return false;
        }
        number();
        return true;
    };
    while (i < t.size()) {
        char c = t[i];
        if (c == ';' && !after_semicolon) {
            if (!is_loc)
                return "";   // the rest is never written
            after_semicolon = true;   // the registers that hold the value
            i++;
            continue;
        }
        if (c == '~') {
            size_t start = i++;
            std::string err;
            char n = at(i);
            if (n == '~') {
                i++;
                continue;
            }
            if (n == 'G' || n == 'X' || n == 'Y') {
                c = n;   // the register's alternative text: checked as the letter
            } else {
                if (n == '!')
                    i++;   // the keep flag: the byte counters are restored afterwards
                number();
                if (!parts(start, err) || !selector(start, err))
                    return err;
                continue;
            }
        }
        if (!(c >= 'A' && c <= 'Z')) {
            i++;
            continue;
        }
        size_t start = i++;
        std::string err;
        switch (c) {
        case 'F':
            i = start + 1;   // not an escape letter
            continue;
        case 'L':
        case 'R':
        case 'U':
            number();
            if (!parts(start, err))
                return err;
            continue;
        case 'J':
            i = start;
            if (!selector(start, err))
                return err;
            continue;
        case 'G':
        case 'X':
        case 'Y':
            number();
            if (!selector(start, err))
                return err;
            continue;
        default:
            break;
        }
        // modifier, number, part count
        char m = at(i);
        if (m == '-' || m == '+') {
            i++;
            if (std::isdigit((unsigned char)at(i)))
                number();
            else
                while (at(i) == '-' || at(i) == '+')
                    i++;
        } else if (m == '<' || m == '>') {
            while (at(i) == '<' || at(i) == '>')
                i++;
        } else if (m == '!') {
            i++;
            number();
        } else if (m == '=') {
            if (c != 'Z')
                return describe(start, "only Z takes =");
            i++;
            if (at(i) == '-' || at(i) == '+')
                i++;
            if (!std::isdigit((unsigned char)at(i)))
                return describe(start, "a number must follow Z=");
            number();
        } else {
            number();
        }
        if (!parts(start, err))
            return err;
        if (c == 'D' || c == 'H') {
            if (at(i) == c)
                i++;   // the silent form
            continue;
        }
        if (c == 'I' && at(i) != 'N' && at(i) && std::strchr("LRDSHUJ", at(i)))
            return describe(start, "I takes only the selector N");
        if (!selector(start, err))
            return err;
    }
    return "";
}

// ---- Operators, goals and rules ------------------------------------------------------

int operator_of(const std::string &tok)
{
    for (uint32_t op = 1; op < TREEOP_COUNT; op++)
        if (tok == treeop_text[op])
            return int(op);
    return -1;
}

bool is_record_keyword(int op) { return (dopetab[op] & ARITY) == RESW; }

unsigned arity_of(int op)
{
    switch (dopetab[op] & ARITY) {
    case UNARY: return 1;
    case BINARY: return 2;
    default: return 0;
    }
}

struct Goal {
    std::string name;
    uint32_t number = 0;
    bool pinned = false;
    Loc at;
};

std::vector<Goal> goals;
std::map<std::string, size_t> goal_index;

struct Ref {            // a goal or exact rule named in a rule
    std::string name;   // goal name, or the label / number after '@'
    bool exact = false;
    Loc at;
    uint32_t value = 0; // resolved goal number
};

struct Rule {
    Loc at;
    bool pinned = false;
    uint32_t number = 0;
    std::string label;
    std::vector<Ref> serves;
    int op = -1;                 // operator, or -1 for a chain rule
    Ref chain_from;
    std::vector<Ref> operands;
    code_rule rec{};
    std::string tmpl, post;
    bool has_tmpl = false, has_post = false;
    std::vector<std::string> locs;
    size_t order = 0;            // position in the files
    size_t file = 0;             // the file whose labels it sees (for a copy: the reusing file)
    uint32_t own_mode = 0;       // the modes of its own mode field
    bool copied = false;         // taken from another file by reuse
    size_t source_file = 0;      // for a copy: the file it was written in
};

std::vector<Rule> rules;

// The file being read and the modes its "default mode" statement set.
std::vector<std::string> file_names;
size_t cur_file;
uint32_t cur_default_mode;
bool collecting_families;   // the first pass: family definitions only

// "reuse FILE ...": the rules of another file, taken again at this place.
struct Reuse {
    Loc at;
    size_t file = 0;       // the reusing file
    size_t position = 0;   // rules read before it
    std::string source;    // as written
    std::set<std::string> except;
    std::set<std::string> only;   // when not empty: the labels of the rules taken
    std::vector<std::pair<std::string, std::string>> replace;
    std::vector<std::string> without;
    // result classes with a second choice: each copy that allocates the first
    // is followed by one that allocates the second
    std::vector<std::pair<uint32_t, uint32_t>> fallback;
    uint32_t mode = 0;
    uint32_t drop = 0;     // modes of the copies' own mode fields left out
    uint64_t flags = 0;    // flags added to every copy
};
std::vector<Reuse> reuses;

bool mode_word(const std::string &w, uint32_t &bits)
{
    for (int b = 0; b <= CG_MODE_MAXBIT; b++)
        if (mode_names[b] && w == mode_names[b]) {
            bits |= uint32_t(1) << b;
            return true;
        }
    return false;
}

const char *const kind_names[8] = {"loc", "left", "right", "result", "loc4", "reg", "none", "scratch"};

struct FlagName {
    const char *name;
    uint64_t bit;
} const flag_names[] = {
    {"share", RF_SHARE},
    {"ptrregs", RF_PTRREGS},
    {"overlap_left", RF_OVERLAP_LEFT},
    {"overlap_right", RF_OVERLAP_RIGHT},
    {"scratch_access", RF_SCRATCH_ACCESS},
    {"loc_regs", RF_LOC_REGS},
    {"in_left", RF_IN_LEFT},
    {"in_right", RF_IN_RIGHT},
    {"left_result", RF_LEFT_RESULT},
    {"right_result", RF_RIGHT_RESULT},
    {"in_result", RF_IN_RESULT},
    {"in_reg", RF_IN_REG},
    {"warn1395", RF_WARN1395},
    {"temp_left", RF_TEMP_LEFT},
    {"temp_right", RF_TEMP_RIGHT},
};

void parse_goal(Cursor &c)
{
    c.ident();   // "goal"
    Loc at = c.here();
    std::string name = c.ident();
    if (name.empty()) {
        error(at, "a goal name was expected");
        return;
    }
    Goal g;
    g.name = name;
    g.at = at;
    if (!c.at_end()) {
        Loc nat = c.here();
        int64_t v;
        if (!parse_int(c.bareword(), v) || v < GOAL_FIRST || v > GOAL_LAST) {
            error(nat, "a goal number runs from " + std::to_string(GOAL_FIRST) + " to " +
                           std::to_string(GOAL_LAST));
            return;
        }
        g.number = uint32_t(v);
        g.pinned = true;
    }
    if (!c.at_end())
        error(c.here(), "unexpected text after the goal");
    if (operator_of(name) >= 0) {
        error(at, "goal " + in_quotes(name) + " has the name of an operator");
        return;
    }
    auto it = goal_index.find(name);
    if (it != goal_index.end()) {
        error(at, "goal " + in_quotes(name) + " is declared twice (first at " + goals[it->second].at.file + ":" +
                      std::to_string(goals[it->second].at.line) + ")");
        return;
    }
    goal_index[name] = goals.size();
    goals.push_back(g);
}

bool parse_ref(Cursor &c, Ref &r)
{
    r.at = c.here();
    r.exact = c.take('@');
    if (r.exact) {
        c.skip_ws();
        r.name = std::isdigit((unsigned char)c.peek()) ? c.bareword() : c.ident();
        // a number ends at the bracket or comma
        size_t cut = r.name.find_first_of(",)");
        if (cut != std::string::npos) {
            c.i -= r.name.size() - cut;
            r.name.resize(cut);
        }
    } else {
        r.name = c.ident();
    }
    if (r.name.empty()) {
        error(r.at, r.exact ? "a rule label or number must follow @" : "a goal name was expected");
        return false;
    }
    return true;
}

bool parse_register(Cursor &c, uint32_t &out, bool classes, bool temps)
{
    Loc at = c.here();
    std::string w = c.bareword();
    uint32_t r = reg_lookupRuleName(w.c_str());
    if (!r) {
        error(at, "unknown register " + in_quotes(w));
        return false;
    }
    if ((r >= CLBASE && r < TEMP_BASE && !classes) || (r >= TEMP_BASE && !temps)) {
        error(at, in_quotes(w) + " cannot stand here");
        return false;
    }
    out = r;
    return true;
}

void parse_rule(Cursor &c, size_t order)
{
    Rule r;
    r.order = order;
    c.ident();   // "rule"
    r.at = c.here();
    if (std::isdigit((unsigned char)c.peek())) {
        Loc at = c.here();
        int64_t v;
        if (!parse_int(c.ident(), v) || v < 1 || v > 32767) {
            error(at, "a rule number runs from 1 to 32767");
            return;
        }
        r.pinned = true;
        r.number = uint32_t(v);
    }
    if (c.peek() != ':') {
        r.label = c.ident();
        if (r.label.empty()) {
            error(c.here(), "a rule label or \":\" was expected");
            return;
        }
    }
    if (!c.take(':')) {
        error(c.here(), "\":\" was expected after the rule's number and label");
        return;
    }
    // served goals
    if (!c.take2("<-")) {
        for (;;) {
            Ref g;
            if (!parse_ref(c, g))
                return;
            if (g.exact) {
                error(g.at, "a rule serves goals, not exact rules");
                return;
            }
            r.serves.push_back(g);
            if (!c.take(','))
                break;
        }
        if (!c.take2("<-")) {
            error(c.here(), "\"<-\" was expected after the goals");
            return;
        }
    }
    // pattern
    Loc pat = c.here();
    std::string tok;
    if (c.peek() == '"') {
        if (!c.string(tok))
            return;
        r.op = operator_of(tok);
        if (r.op < 0) {
            error(pat, "unknown operator " + in_quotes(tok));
            return;
        }
    } else {
        tok = c.ident();
        if (tok.empty()) {
            error(pat, "an operator or a goal was expected after \"<-\"");
            return;
        }
        r.op = operator_of(tok);
        if (r.op < 0) {
            r.chain_from.name = tok;
            r.chain_from.at = pat;
        }
    }
    if (r.op >= 0 && is_record_keyword(r.op)) {
        error(pat, in_quotes(tok) + " is a record keyword, not a tree operator");
        return;
    }
    if (c.take('(')) {
        if (r.op < 0) {
            error(pat, "a chain rule takes no operands");
            return;
        }
        for (;;) {
            Ref o;
            if (!parse_ref(c, o))
                return;
            r.operands.push_back(o);
            if (!c.take(','))
                break;
        }
        if (!c.take(')')) {
            error(c.here(), "\")\" was expected after the operands");
            return;
        }
        if (r.operands.size() > arity_of(r.op)) {
            error(pat, in_quotes(tok) + " takes " + std::to_string(arity_of(r.op)) + " operand(s)");
            return;
        }
    }
    // fields
    std::set<std::string> seen;
    unsigned npred = 0;
    while (!c.at_end()) {
        Loc fat = c.here();
        std::string f = c.ident();
        if (!is_field_word(f)) {
            error(fat, f.empty() ? "a field name was expected" : "unknown field " + in_quotes(f));
            return;
        }
        // Predicates may come in several fields (a family's own and its
        // caller's); their lists join.
        if (f != "pred" && !seen.insert(f).second) {
            error(fat, "field " + in_quotes(f) + " given twice");
            return;
        }
        auto more_words = [&]() {
            if (c.at_end() || c.peek() == '"')
                return false;
            return !is_field_word(c.peek_bareword());
        };
        bool any = false;
        if (f == "mode") {
            while (more_words()) {
                any = true;
                Loc at = c.here();
                std::string w = c.bareword();
                if (!mode_word(w, r.rec.mode)) {
                    error(at, "unknown mode " + in_quotes(w));
                    return;
                }
            }
        } else if (f == "pred") {
            while (more_words()) {
                any = true;
                Loc at = c.here();
                std::string w = c.bareword();
                uint32_t word = 0;
                std::string name = w;
                if (name[0] == '!') {
                    word |= PRED_NOT;
                    name.erase(0, 1);
                }
                if (name.compare(0, 5, "left.") == 0) {
                    word = (word & ~PRED_NOT) | PRED_LEFT;
                    name.erase(0, 5);
                } else if (name.compare(0, 6, "right.") == 0) {
                    word = (word & ~PRED_NOT) | PRED_RIGHT;
                    name.erase(0, 6);
                }
                if ((word & (PRED_LEFT | PRED_RIGHT)) && w[0] != '!') {
                    error(at, "a predicate on an operand can only be negated: write !" + w);
                    return;
                }
                uint32_t n = pred_lookup(name.c_str());
                if (!n) {
                    error(at, "unknown predicate " + in_quotes(name));
                    return;
                }
                if (npred == 4) {
                    error(at, "a rule has at most four predicates");
                    return;
                }
                r.rec.pred[npred++] = word | n;
            }
        } else if (f == "range") {
            any = true;
            Loc at = c.here();
            std::string w = c.bareword();
            size_t dots = w.find("..");
            int64_t lo, hi;
            if (dots == std::string::npos || !parse_int(w.substr(0, dots), lo) || !parse_int(w.substr(dots + 2), hi) ||
                lo > hi) {
                error(at, "a range is written LOW..HIGH with LOW not above HIGH");
                return;
            }
            r.rec.low = lo;
            r.rec.high = hi;
            r.rec.flags |= RF_RANGE;
        } else if (f == "lreg" || f == "rreg" || f == "result" || f == "scratch") {
            any = true;
            uint32_t reg;
            if (!parse_register(c, reg, true, f != "scratch"))
                return;
            (f == "lreg" ? r.rec.lreg : f == "rreg" ? r.rec.rreg : f == "result" ? r.rec.result : r.rec.scratch) = reg;
        } else if (f == "clobber") {
            while (more_words()) {
                any = true;
                uint32_t reg;
                if (!parse_register(c, reg, false, false))
                    return;
                r.rec.clobber |= reg_table[reg].mask;
            }
        } else if (f == "kind") {
            any = true;
            Loc at = c.here();
            std::string w = c.ident();
            int k = -1;
            for (int i = 0; i < 8; i++)
                if (w == kind_names[i])
                    k = i;
            if (k < 0) {
                error(at, "unknown kind " + in_quotes(w) + " (loc, left, right, result, loc4, reg, none, scratch)");
                return;
            }
            r.rec.flags |= uint64_t(k);
        } else if (f == "flags") {
            while (more_words()) {
                any = true;
                Loc at = c.here();
                std::string w = c.bareword();
                uint64_t bit = 0;
                for (const FlagName &fn : flag_names)
                    if (w == fn.name)
                        bit = fn.bit;
                if (!bit) {
                    error(at, "unknown flag " + in_quotes(w));
                    return;
                }
                r.rec.flags |= bit;
            }
        } else {   // tmpl, post, loc: quoted texts
            do {
                any = true;
                Loc at = c.here();
                std::string text;
                if (!c.string(text))
                    return;
                std::string bad = check_template(text, f == "loc");
                if (!bad.empty()) {
                    error(at, bad);
                    return;
                }
                if (f == "loc") {
                    r.locs.push_back(text);
                } else {
                    (f == "tmpl" ? r.tmpl : r.post) = text;
                    (f == "tmpl" ? r.has_tmpl : r.has_post) = true;
                    break;
                }
            } while (c.peek() == '"');
        }
        if (!any) {
            error(fat, "field " + in_quotes(f) + " needs a value");
            return;
        }
    }
    if (!r.locs.empty() && r.locs.size() != 1 && r.locs.size() != 2 && r.locs.size() != 4) {
        error(r.at, "a rule has one location text or one per part of its value (2 or 4)");
        return;
    }
    if (r.rec.flags & RF_RANGE) {
        if (r.op != CONST) {
            error(r.at, "a range rule covers CONST");
            return;
        }
        if (npred) {
            error(r.at, "a range rule tests its range instead of predicates");
            return;
        }
    }
    r.file = cur_file;
    r.own_mode = r.rec.mode;
    r.rec.mode |= cur_default_mode;
    rules.push_back(r);
}

// ---- Reading files: statements, families and uses -----------------------------------

void run_lines(const std::vector<SrcLine> &lines, unsigned depth);

void parse_statement(Stmt &st, unsigned depth)
{
    static size_t order;
    Cursor c(st);
    std::string w = first_word(st.text);
    if (w == "goal") {
        parse_goal(c);
    } else if (w == "rule") {
        parse_rule(c, order++);
    } else if (w == "use") {
        c.ident();
        Loc at = c.here();
        std::string name = c.ident();
        auto it = families.find(name);
        if (it == families.end()) {
            error(at, "unknown family " + in_quotes(name));
            return;
        }
        if (!c.take('(')) {
            error(c.here(), "\"(\" was expected after the family name");
            return;
        }
        std::vector<std::string> args;
        if (!c.take(')')) {
            for (;;) {
                c.skip_ws();
                std::string arg;
                if (c.peek() == '"') {
                    // the text between the quotes, escapes kept for the body to read
                    size_t start = ++c.i;
                    while (c.i < st.text.size() && st.text[c.i] != '"' && st.text[c.i] != '\n')
                        c.i += st.text[c.i] == '\\' ? 2 : 1;
                    if (c.i >= st.text.size() || st.text[c.i] != '"') {
                        error(at, "quoted argument not closed");
                        return;
                    }
                    arg = st.text.substr(start, c.i - start);
                    c.i++;
                } else {
                    size_t start = c.i;
                    while (c.i < st.text.size() && st.text[c.i] != ',' && st.text[c.i] != ')')
                        c.i++;
                    arg = st.text.substr(start, c.i - start);
                    while (!arg.empty() && std::isspace((unsigned char)arg.back()))
                        arg.pop_back();
                }
                args.push_back(arg);
                if (c.take(','))
                    continue;
                if (c.take(')'))
                    break;
                error(c.here(), "\",\" or \")\" was expected in the arguments");
                return;
            }
        }
        if (!c.at_end()) {
            error(c.here(), "unexpected text after the arguments");
            return;
        }
        const Family &fam = it->second;
        if (args.size() != fam.params.size()) {
            error(at, "family " + in_quotes(name) + " takes " + std::to_string(fam.params.size()) + " argument(s)");
            return;
        }
        if (depth >= 16) {
            error(at, "families are used inside each other too deeply");
            return;
        }
        std::vector<SrcLine> body;
        for (const SrcLine &l : fam.body) {
            SrcLine out{"", l.at};
            out.at.via = " (in family " + name + " used at " + at.file + ":" + std::to_string(at.line) + ")" + at.via;
            const std::string &t = l.text;
            for (size_t i = 0; i < t.size(); i++) {
                if (t.compare(i, 2, "${") == 0) {
                    size_t close = t.find('}', i);
                    std::string p = close == std::string::npos ? "" : t.substr(i + 2, close - i - 2);
                    auto pi = std::find(fam.params.begin(), fam.params.end(), p);
                    if (pi == fam.params.end()) {
                        error(out.at, "unknown parameter ${" + p + "}");
                        return;
                    }
                    out.text += args[size_t(pi - fam.params.begin())];
                    i = close;
                } else {
                    out.text += t[i];
                }
            }
            body.push_back(out);
        }
        run_lines(body, depth + 1);
    } else if (w == "default") {
        c.ident();
        Loc at = c.here();
        if (c.ident() != "mode") {
            error(at, "\"mode\" was expected after \"default\"");
            return;
        }
        if (depth) {
            error(at, "a family cannot change the default mode");
            return;
        }
        uint32_t bits = 0;
        while (!c.at_end()) {
            Loc mat = c.here();
            std::string m = c.bareword();
            if (!mode_word(m, bits)) {
                error(mat, "unknown mode " + in_quotes(m));
                return;
            }
        }
        cur_default_mode = bits;
    } else if (w == "reuse") {
        c.ident();
        Reuse ru;
        ru.at = c.here();
        if (depth) {
            error(ru.at, "a family cannot reuse a file");
            return;
        }
        ru.file = cur_file;
        ru.position = rules.size();
        ru.mode = cur_default_mode;
        ru.source = c.bareword();
        if (ru.source.empty()) {
            error(ru.at, "a rule file name was expected after \"reuse\"");
            return;
        }
        while (!c.at_end()) {
            Loc kat = c.here();
            std::string k = c.ident();
            if (k == "except" || k == "only") {
                std::set<std::string> &labels = k == "except" ? ru.except : ru.only;
                while (!c.at_end() && c.peek() != '"' && c.peek_bareword() != "without" &&
                       c.peek_bareword() != "replace" && c.peek_bareword() != "drop" &&
                       c.peek_bareword() != "except" && c.peek_bareword() != "only" &&
                       c.peek_bareword() != "fallback" && c.peek_bareword() != "flags")
                    labels.insert(c.bareword());
            } else if (k == "replace") {
                std::string from, to;
                if (!c.string(from) || !c.string(to))
                    return;
                if (from.empty()) {
                    error(kat, "replace needs a text to replace");
                    return;
                }
                ru.replace.emplace_back(from, to);
            } else if (k == "drop") {
                bool any = false;
                while (!c.at_end() && c.peek() != '"') {
                    const std::string w = c.peek_bareword();
                    if (w == "except" || w == "only" || w == "replace" || w == "without" || w == "drop" ||
                        w == "fallback" || w == "flags")
                        break;
                    Loc mat = c.here();
                    c.bareword();
                    if (!mode_word(w, ru.drop)) {
                        error(mat, "unknown mode " + in_quotes(w));
                        return;
                    }
                    any = true;
                }
                if (!any) {
                    error(kat, "drop names the modes to leave out");
                    return;
                }
            } else if (k == "fallback") {
                uint32_t from, to;
                if (!parse_register(c, from, true, true) || !parse_register(c, to, true, true))
                    return;
                ru.fallback.emplace_back(from, to);
            } else if (k == "flags") {
                bool any = false;
                while (!c.at_end() && c.peek() != '"') {
                    const std::string w = c.peek_bareword();
                    uint64_t bit = 0;
                    for (const FlagName &fn : flag_names)
                        if (w == fn.name)
                            bit = fn.bit;
                    if (!bit)
                        break;
                    c.bareword();
                    ru.flags |= bit;
                    any = true;
                }
                if (!any) {
                    error(kat, "flags names the flags to add");
                    return;
                }
            } else if (k == "without") {
                while (c.peek() == '"') {
                    std::string t;
                    if (!c.string(t))
                        return;
                    ru.without.push_back(t);
                }
            } else {
                error(kat, "\"except\", \"only\", \"drop\", \"replace\", \"fallback\", \"flags\" or \"without\" was expected");
                return;
            }
        }
        reuses.push_back(ru);
    } else if (w == "end") {
        error(c.here(), "\"end\" without a family");
    } else {
        error(c.here(), "goal, rule, family or use was expected");
    }
}

void run_lines(const std::vector<SrcLine> &lines, unsigned depth)
{
    Stmt cur;
    auto finish = [&]() {
        if (cur.owned.empty())
            return;
        cur.text.clear();
        cur.line_of.clear();
        for (const SrcLine &l : cur.owned) {
            if (!cur.text.empty()) {
                cur.text += '\n';
                cur.line_of.push_back(&l);
            }
            cur.text += l.text;
            cur.line_of.insert(cur.line_of.end(), l.text.size(), &l);
        }
        if (cur.line_of.empty())
            cur.line_of.push_back(&cur.owned.front());
        if (!collecting_families)
            parse_statement(cur, depth);
        cur = Stmt{};
    };
    for (size_t k = 0; k < lines.size(); k++) {
        const SrcLine &l = lines[k];
        std::string w = first_word(l.text);
        if (w.empty() && l.text.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        if (w == "family") {
            finish();
            if (!collecting_families) {   // read in the first pass, so every file can use it
                size_t e = k + 1;
                while (e < lines.size() && first_word(lines[e].text) != "end")
                    e++;
                k = e;
                continue;
            }
            Stmt head;
            head.owned.push_back(l);
            head.text = l.text;
            head.line_of.assign(l.text.size() + 1, &head.owned.front());
            Cursor c(head);
            c.ident();
            Loc at = c.here();
            std::string name = c.ident();
            Family fam;
            fam.at = l.at;
            bool ok = !name.empty() && c.take('(');
            if (ok && !c.take(')')) {
                for (;;) {
                    std::string p = c.ident();
                    if (p.empty()) {
                        ok = false;
                        break;
                    }
                    fam.params.push_back(p);
                    if (c.take(','))
                        continue;
                    ok = c.take(')');
                    break;
                }
            }
            if (!ok || !c.at_end())
                error(at, "a family is written: family NAME(PARAM, ...)");
            size_t e = k + 1;
            while (e < lines.size() && first_word(lines[e].text) != "end")
                e++;
            if (e == lines.size()) {
                error(l.at, "family " + in_quotes(name) + " has no \"end\"");
                return;
            }
            fam.body.assign(lines.begin() + long(k + 1), lines.begin() + long(e));
            if (ok) {
                if (families.count(name))
                    error(at, "family " + in_quotes(name) + " is defined twice");
                else
                    families[name] = fam;
            }
            k = e;
            continue;
        }
        if (starts_statement(w)) {
            finish();
            cur.owned.push_back(l);
        } else if (cur.owned.empty()) {
            error(l.at, "goal, rule, family or use was expected");
        } else {
            cur.owned.push_back(l);
        }
    }
    finish();
}

// Families are collected from every file first (so that a file may use a
// family another file defines); then the statements are read.
bool read_file(const std::string &path, bool families_only)
{
    collecting_families = families_only;
    cur_default_mode = 0;
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "%s: cannot open the rule file\n", path.c_str());
        error_count++;
        return false;
    }
    std::vector<SrcLine> lines;
    std::string line;
    unsigned n = 0;
    while (std::getline(in, line)) {
        n++;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back({strip_comment(line), Loc{path, n, ""}});
    }
    run_lines(lines, 0);
    return true;
}

std::string file_key(const std::string &path)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : p.string();
}

// Puts the copies that reuse statements ask for in their places. A copy is in
// the reusing file: it sees that file's labels and takes its default mode
// besides its own mode field; it takes a free number.
void apply_reuses()
{
    if (reuses.empty())
        return;
    std::vector<Rule> out;
    size_t next = 0;
    for (const Reuse &ru : reuses) {
        while (next < ru.position)
            out.push_back(rules[next++]);
        std::string dir = std::filesystem::path(file_names[ru.file]).parent_path().string();
        std::string want = file_key(dir.empty() ? ru.source : dir + "/" + ru.source);
        size_t src = file_names.size();
        for (size_t f = 0; f < file_names.size(); f++)
            if (file_key(file_names[f]) == want)
                src = f;
        if (src == file_names.size()) {
            error(ru.at, "reuse names " + in_quotes(ru.source) + ", which is not among the rule files");
            continue;
        }
        if (src == ru.file) {
            error(ru.at, "a file cannot reuse itself");
            continue;
        }
        std::set<std::string> left_out, taken;
        for (const Rule &r : rules) {
            if (r.file != src || r.copied)
                continue;
            if (!r.label.empty() && ru.except.count(r.label)) {
                left_out.insert(r.label);
                continue;
            }
            if (!ru.only.empty() && !ru.only.count(r.label))
                continue;
            if (!ru.only.empty())
                taken.insert(r.label);
            Rule c = r;
            std::vector<std::string *> texts = {&c.tmpl, &c.post};
            for (std::string &l : c.locs)
                texts.push_back(&l);
            for (const auto &[from, to] : ru.replace)
                for (std::string *text : texts)
                    for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size()))
                        text->replace(at, from.size(), to);
            bool skip = false;
            for (const std::string &t : ru.without)
                skip |= (c.has_tmpl && c.tmpl.find(t) != std::string::npos) ||
                        (c.has_post && c.post.find(t) != std::string::npos);
            if (skip)
                continue;
            for (const std::string *text : texts) {
                std::string bad = ru.replace.empty() ? "" : check_template(*text, text != &c.tmpl && text != &c.post);
                if (!bad.empty())
                    error(ru.at, "rule " + in_quotes(r.label) + " after the replacements: " + bad);
            }
            c.file = ru.file;
            c.copied = true;
            c.source_file = src;
            c.pinned = false;
            c.number = 0;
            c.rec.mode = (c.own_mode & ~ru.drop) | ru.mode;
            c.rec.flags |= ru.flags;
            const std::string via = " (reused at " + ru.at.file + ":" + std::to_string(ru.at.line) + ")";
            c.at.via += via;
            c.chain_from.at.via += via;
            for (Ref &g : c.serves)
                g.at.via += via;
            for (Ref &g : c.operands)
                g.at.via += via;
            out.push_back(c);
            // The second choice has no label of its own: a rule naming the
            // copy's label asks for the first.
            for (const auto &[from, to] : ru.fallback)
                if (c.rec.result == from) {
                    c.rec.result = to;
                    c.label.clear();
                    out.push_back(c);
                    break;
                }
        }
        for (const std::string &l : ru.except)
            if (!left_out.count(l))
                error(ru.at, in_quotes(ru.source) + " has no rule labelled " + in_quotes(l));
        for (const std::string &l : ru.only)
            if (!taken.count(l))
                error(ru.at, in_quotes(ru.source) + " has no rule labelled " + in_quotes(l));
    }
    while (next < rules.size())
        out.push_back(rules[next++]);
    rules = std::move(out);
}

// ---- Resolution -----------------------------------------------------------------------

std::map<uint32_t, size_t> rule_at;   // rule number -> index in rules
std::map<std::pair<size_t, std::string>, size_t> label_at;   // (file, label) -> index in rules
uint32_t table_size;

void number_goals()
{
    // the statement and rewrite goals are built in
    for (const auto &[name, num] : {std::pair<const char *, uint32_t>{"stmt", GOAL_STMT}, {"rewrite", GOAL_REWRITE}}) {
        auto it = goal_index.find(name);
        if (it != goal_index.end()) {
            error(goals[it->second].at, "goal " + in_quotes(name) + " is built in");
            continue;
        }
        goal_index[name] = goals.size();
        goals.push_back(Goal{name, num, true, Loc{"<built in>", 0, ""}});
    }
    std::map<uint32_t, size_t> taken;
    for (size_t i = 0; i < goals.size(); i++) {
        if (!goals[i].pinned)
            continue;
        auto [it, fresh] = taken.emplace(goals[i].number, i);
        if (!fresh)
            error(goals[i].at, "goal number " + std::to_string(goals[i].number) + " is given to " +
                                   in_quotes(goals[it->second].name) + " already");
    }
    uint32_t next = GOAL_FIRST;
    for (Goal &g : goals) {
        if (g.pinned)
            continue;
        while (next <= GOAL_LAST && taken.count(next))
            next++;
        if (next > GOAL_LAST) {
            error(g.at, "more goals than the numbers 97 to 381 hold");
            return;
        }
        g.number = next;
        taken[next] = 0;
    }
}

void number_rules()
{
    for (size_t i = 0; i < rules.size(); i++) {
        Rule &r = rules[i];
        if (!r.label.empty()) {
            auto [it, fresh] = label_at.emplace(std::make_pair(r.file, r.label), i);
            if (!fresh)
                error(r.at, "rule label " + in_quotes(r.label) + " is used twice (first at " + rules[it->second].at.file +
                                ":" + std::to_string(rules[it->second].at.line) + ")");
        }
        if (!r.pinned)
            continue;
        auto [it, fresh] = rule_at.emplace(r.number, i);
        if (!fresh)
            error(r.at, "rule number " + std::to_string(r.number) + " is pinned twice (first at " +
                            rules[it->second].at.file + ":" + std::to_string(rules[it->second].at.line) + ")");
    }
    uint32_t next = 1;
    for (size_t i = 0; i < rules.size(); i++) {
        Rule &r = rules[i];
        if (r.pinned)
            continue;
        while (rule_at.count(next))
            next++;
        r.number = next;
        rule_at[next] = i;
    }
    table_size = rule_at.empty() ? 1 : rule_at.rbegin()->first + 1;
    if (table_size > 32768)
        error(rules.front().at, "more rules than the tables can number");
}

// A label names the rule of that label in the naming rule's own file, else
// the only rule of that label written in the other files (copies made by
// reuse are seen from their own file only).
bool resolve_goal(Ref &g, const Rule &in)
{
    if (g.exact) {
        auto it = label_at.find(std::make_pair(in.file, g.name));
        if (it == label_at.end() && in.copied && label_at.count(std::make_pair(in.source_file, g.name))) {
            error(g.at, "rule " + in_quotes(g.name) + ", which a reused rule names, is left out of the reuse");
            return false;
        }
        if (it == label_at.end()) {
            for (auto k = label_at.begin(); k != label_at.end(); ++k) {
                if (k->first.second != g.name || rules[k->second].copied)
                    continue;
                if (it != label_at.end()) {
                    error(g.at, "rule label " + in_quotes(g.name) + " is defined in several other files");
                    return false;
                }
                it = k;
            }
        }
        if (std::isdigit((unsigned char)g.name[0])) {
            int64_t v;
            if (!parse_int(g.name, v) || v <= 0 || !rule_at.count(uint32_t(v))) {
                error(g.at, "exact-rule goal @" + g.name + " names no rule");
                return false;
            }
            g.value = GOAL_EXACT + uint32_t(v);
            return true;
        }
        if (it == label_at.end()) {
            error(g.at, "unknown rule label " + in_quotes(g.name));
            return false;
        }
        g.value = GOAL_EXACT + rules[it->second].number;
        return true;
    }
    auto it = goal_index.find(g.name);
    if (it == goal_index.end()) {
        error(g.at, "unknown goal " + in_quotes(g.name));
        return false;
    }
    g.value = goals[it->second].number;
    return true;
}

std::string goal_name(uint32_t num)
{
    for (const Goal &g : goals)
        if (g.number == num)
            return g.name;
    return std::to_string(num);
}

// ---- Tables ---------------------------------------------------------------------------

std::vector<rule_slot> trans(RULE_SLOTS);
std::vector<int16_t> cands{0};   // index 0 is never a list: 0 marks an empty slot
unsigned longest_probe;

void build_tables()
{
    // rules in file order, with what they serve
    std::vector<const Rule *> in_order;
    for (const Rule &r : rules)
        in_order.push_back(&r);
    std::set<uint32_t> served;
    for (const Rule &r : rules)
        for (const Ref &g : r.serves)
            served.insert(g.value);

    // every goal a rule needs must be served
    for (const Rule &r : rules) {
        std::vector<const Ref *> needs;
        for (const Ref &o : r.operands)
            if (!o.exact)
                needs.push_back(&o);
        if (r.op < 0)
            needs.push_back(&r.chain_from);
        for (const Ref *g : needs)
            if (!served.count(g->value))
                error(g->at, "goal " + in_quotes(g->name) + " is used as an operand but no rule serves it");
        if (r.serves.empty() && !r.label.empty()) {
            bool named = false;
            for (const Rule &o : rules)
                for (const Ref &x : o.operands)
                    named |= x.exact && x.value == GOAL_EXACT + r.number;
            if (!named)
                error(r.at, "rule " + in_quotes(r.label) + " serves no goal and no rule names it");
        } else if (r.serves.empty()) {
            error(r.at, "a rule serves at least one goal (or has a label that another rule names)");
        }
    }
    if (error_count)
        return;

    // chain rules may not go round in a circle
    std::map<uint32_t, std::vector<const Rule *>> chains;   // served goal -> chain rules
    for (const Rule &r : rules)
        if (r.op < 0)
            for (const Ref &g : r.serves)
                chains[g.value].push_back(&r);
    std::map<uint32_t, int> state;   // 1 visiting, 2 done
    std::vector<uint32_t> path;
    bool cycle = false;
    auto visit = [&](auto &&self, uint32_t g) -> void {
        if (cycle || state[g] == 2)
            return;
        state[g] = 1;
        path.push_back(g);
        for (const Rule *r : chains[g]) {
            uint32_t from = r->chain_from.value;
            if (state[from] == 1) {
                std::string text;
                for (auto it = std::find(path.begin(), path.end(), from); it != path.end(); ++it)
                    text += goal_name(*it) + " <- ";
                error(r->at, "chain rules go round in a circle: " + text + goal_name(from));
                cycle = true;
                return;
            }
            self(self, from);
        }
        path.pop_back();
        state[g] = 2;
    };
    for (auto &[g, list] : chains)
        visit(visit, g);
    if (cycle)
        return;

    // operators each goal can cover, through chain rules too
    std::map<uint32_t, std::set<int>> ops;
    for (const Rule &r : rules)
        if (r.op >= 0)
            for (const Ref &g : r.serves)
                ops[g.value].insert(r.op);
    for (bool changed = true; changed;) {
        changed = false;
        for (const Rule &r : rules)
            if (r.op < 0)
                for (const Ref &g : r.serves)
                    for (int o : std::set<int>(ops[r.chain_from.value]))
                        changed |= ops[g.value].insert(o).second;
    }

    std::map<std::vector<int16_t>, int16_t> shared;
    for (auto &[g, opset] : ops) {
        for (int o : opset) {
            std::vector<int16_t> list;
            for (const Rule *r : in_order) {
                bool serves = false;
                for (const Ref &s : r->serves)
                    serves |= s.value == g;
                if (serves && (r->op == o || (r->op < 0 && ops[r->chain_from.value].count(o))))
                    list.push_back(int16_t(r->number));
            }
            int16_t result;
            if (list.size() == 1) {
                result = int16_t(-list[0]);
            } else {
                auto it = shared.find(list);
                if (it != shared.end()) {
                    result = it->second;
                } else {
                    if (cands.size() + list.size() > 32767) {
                        error(rules.front().at, "the candidate lists outgrow the tables");
                        return;
                    }
                    result = int16_t(cands.size());
                    shared[list] = result;
                    for (size_t k = 0; k < list.size(); k++)
                        cands.push_back(k + 1 == list.size() ? int16_t(-list[k]) : list[k]);
                }
            }
            uint32_t slot = (g * uint32_t(o)) % RULE_SLOTS;
            unsigned probe = 1;
            while (trans[slot].result != 0) {
                slot = (slot + 1) % RULE_SLOTS;
                if (++probe > RULE_SLOTS) {
                    error(rules.front().at, "the transition table is full");
                    return;
                }
            }
            longest_probe = std::max(longest_probe, probe);
            trans[slot] = rule_slot{int16_t(g), int16_t(o), result};
        }
    }
}

// ---- Output ---------------------------------------------------------------------------

std::string c_string(const std::string &s)
{
    std::string out = "\"";
    for (unsigned char ch : s) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += char(ch);
        } else if (ch == '\n') {
            out += "\\n";
        } else if (ch >= 32 && ch < 127 && ch != '?') {
            out += char(ch);
        } else {
            char oct[8];
            std::snprintf(oct, sizeof oct, "\\%03o", ch);
            out += oct;
        }
    }
    return out + "\"";
}

std::string int_literal(int64_t v)
{
    if (v == INT64_MIN)
        return "(-9223372036854775807LL - 1)";
    return std::to_string(v) + "LL";
}

bool write_atomically(const std::string &path, const std::string &text)
{
    // An unchanged table leaves the file alone, so nothing that uses it rebuilds.
    {
        std::ifstream old(path, std::ios::binary);
        std::ostringstream held;
        held << old.rdbuf();
        if (old && held.str() == text)
            return true;
    }
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) {
            std::fprintf(stderr, "%s: cannot write\n", tmp.c_str());
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "%s: cannot rename to %s\n", tmp.c_str(), path.c_str());
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

std::string tables_text(const std::vector<std::string> &files)
{
    std::ostringstream o;
    o << "// Generated by the rule-table generator from:\n";
    for (const std::string &f : files)
        o << "//   " << f << "\n";
    o << "// Do not edit: change the rule files.\n"
      << "#include \"codegen/select/rules.h\"\n\nnamespace {\n";
    for (const Rule &r : rules) {
        if (r.locs.empty())
            continue;
        o << "const template_text loc_" << r.number << "[] = {";
        for (size_t k = 0; k < r.locs.size(); k++)
            o << (k ? ", " : "") << c_string(r.locs[k]);
        o << "};\n";
    }
    o << "}    // namespace\n\n";
    o << "// mode, predicates, left and right register, low, high, result, scratch, clobber,\n"
      << "// operator, left and right goal, template, post-template, locations, flags\n";
    o << "const code_rule rule_table[" << table_size << "] = {\n";
    for (uint32_t n = 0; n < table_size; n++) {
        auto it = rule_at.find(n);
        if (it == rule_at.end()) {
            o << "    {},\n";
            continue;
        }
        const Rule &r = rules[it->second];
        const code_rule &c = r.rec;
        o << "    {0x" << std::hex << c.mode << std::dec << ", {";
        for (int k = 0; k < 4; k++)
            o << (k ? ", " : "") << "0x" << std::hex << c.pred[k] << std::dec;
        o << "}, " << c.lreg << ", " << c.rreg << ", " << int_literal(c.low) << ", " << int_literal(c.high) << ", " << c.result << ", "
          << c.scratch << ", 0x" << std::hex << c.clobber << "ULL" << std::dec << ", " << c.op << ", " << c.lgoal
          << ", " << c.rgoal << ", " << (r.has_tmpl ? c_string(r.tmpl) : "nullptr") << ", "
          << (r.has_post ? c_string(r.post) : "nullptr") << ", " << r.locs.size() << ", "
          << (r.locs.empty() ? "nullptr" : "loc_" + std::to_string(r.number)) << ", 0x" << std::hex << c.flags
          << "ULL" << std::dec << "},   // " << n << (r.label.empty() ? "" : " " + r.label) << "\n";
    }
    o << "};\nconst uint32_t rule_count = " << table_size << ";\n\n";
    o << "const rule_slot rule_trans[RULE_SLOTS] = {\n";
    for (uint32_t s = 0; s < RULE_SLOTS; s++) {
        if (s % 8 == 0)
            o << "   ";
        o << " {" << trans[s].goal << ", " << trans[s].op << ", " << trans[s].result << "},";
        if (s % 8 == 7 || s + 1 == RULE_SLOTS)
            o << "\n";
    }
    o << "};\n\nconst int16_t rule_cands[" << cands.size() << "] = {\n";
    for (size_t k = 0; k < cands.size(); k++) {
        if (k % 16 == 0)
            o << "   ";
        o << " " << cands[k] << ",";
        if (k % 16 == 15 || k + 1 == cands.size())
            o << "\n";
    }
    o << "};\nconst uint32_t rule_candCount = " << cands.size() << ";\n";
    return o.str();
}

// Names for reviewing the tables (the code generator itself has none).
std::string names_text()
{
    std::ostringstream o;
    o << "// Generated by the rule-table generator: names of the goals and rule labels.\n"
      << "#include <cstdint>\n\n";
    o << "extern const char *const rule_goalNames[" << (GOAL_LAST - GOAL_FIRST + 1) << "];\n";
    o << "const char *const rule_goalNames[" << (GOAL_LAST - GOAL_FIRST + 1) << "] = {\n";
    for (uint32_t g = GOAL_FIRST; g <= GOAL_LAST; g++) {
        const Goal *found = nullptr;
        for (const Goal &x : goals)
            if (x.number == g)
                found = &x;
        o << "    " << (found ? c_string(found->name) : "nullptr") << ",\n";
    }
    o << "};\n";
    o << "extern const char *const rule_labels[" << table_size << "];\n";
    o << "const char *const rule_labels[" << table_size << "] = {\n";
    for (uint32_t n = 0; n < table_size; n++) {
        auto it = rule_at.find(n);
        const std::string *l = it == rule_at.end() || rules[it->second].label.empty() ? nullptr : &rules[it->second].label;
        o << "    " << (l ? c_string(*l) : "nullptr") << ",\n";
    }
    o << "};\n";
    return o.str();
}

}    // namespace

int main(int argc, char **argv)
{
    std::string tables_path, names_path;
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool bad = false;
        if ((a == "--tables" || a == "--names") && i + 1 < argc)
            (a == "--tables" ? tables_path : names_path) = argv[++i];
        else if (!a.empty() && a[0] == '-')
            bad = true;
        else
            files.push_back(a);
        if (bad) {
            files.clear();
            break;
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: rulegen [--tables FILE.cpp] [--names FILE.cpp] RULEFILE...\n");
        return 2;
    }
    file_names = files;
    for (cur_file = 0; cur_file < files.size(); cur_file++)
        read_file(files[cur_file], true);
    for (cur_file = 0; cur_file < files.size() && !error_count; cur_file++)
        read_file(files[cur_file], false);
    if (!error_count)
        apply_reuses();
    if (!error_count)
        number_goals();
    if (!error_count)
        number_rules();
    if (!error_count) {
        for (Rule &r : rules) {
            for (Ref &g : r.serves)
                resolve_goal(g, r);
            if (r.op < 0 && resolve_goal(r.chain_from, r))
                r.rec.op = r.chain_from.value;
            else if (r.op >= 0)
                r.rec.op = uint32_t(r.op);
            for (size_t k = 0; k < r.operands.size(); k++)
                if (resolve_goal(r.operands[k], r))
                    (k == 0 ? r.rec.lgoal : r.rec.rgoal) = r.operands[k].value;
        }
    }
    if (!error_count)
        build_tables();
    if (error_count)
        return 1;
    if (!tables_path.empty() && !write_atomically(tables_path, tables_text(files)))
        return 1;
    if (!names_path.empty() && !write_atomically(names_path, names_text()))
        return 1;
    return 0;
}
