// Every statement form a valid program may hold gets code on every device
// and stack model: a compile-only sweep over operators, compound
// assignments, conversions, conditions and bit-fields, at every integer width
// signed and unsigned and both float sizes, with their operands in every
// place (memory, constant, auto, parameter, array element at a constant and
// a computed index, member, through data pointers, through pointers that may
// reach program memory, through pointers read with a side effect, call
// results, "?:" and assignments as values). No statement may end in "can't
// generate code" (712), unavailable registers (1466), no space for
// temporaries (1358) or a rewrite loop (1059).
//
// The statements of one type share a program; cgzim reports each statement
// that fails by its line. A program that does not fit the device's RAM is
// halved until its parts do; a single statement that still does not fit is
// counted as too large for the device, not as a failure.
//
// CI sweeps a share: of the combinations of relations, conversions and
// compound assignments with a right operand in every place, of the integer
// types one of each width, and of the forms so made a fifth on each
// configuration; SWEEP_FULL=1 sweeps everything. SWEEP_SHOW=1 prints every failing form, SWEEP_ONLY=TEXT
// keeps the forms whose name holds TEXT, SWEEP_KEEP=DIR keeps the programs of
// the forms that fail.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/tools/run/run.h"

namespace {

const std::string CGZIM = std::string(WEX_STAGE_BIN) + "/cgzim";

struct Config {
    const char *device;
    const char *stack;    // "" where the core has one model only
    bool ieee;            // 4-byte floats
    std::string name() const
    {
        return std::string(device) + "/" + (*stack ? stack : "compiled") + (ieee ? "/f32" : "/f24");
    }
};

const Config configs[] = {
    {"10x20", "", false},          {"12x50", "", false},         {"12x60", "", false},
    {"16x100", "", false},         {"16x200", "compiled", false}, {"16x200", "hybrid", false},
    {"16x200", "reentrant", false}, {"16x300", "compiled", false}, {"16x300", "hybrid", false},
    {"16x300", "reentrant", false}, {"12x50", "", true},          {"16x100", "", true},
    {"16x200", "reentrant", true},
};

// The forms known to fail still, each with the reason. A fix removes its
// line (the test names the lines no form of a configuration needs now).
struct Known {
    const char *form, *config, *why;
};
const Known known_failures[] = {
    // none now (an empty form keeps the list's type)
    {"", "", ""},
};

// "*" matches any text, "[...]" one of the characters listed.
bool glob(const char *p, const char *s)
{
    if (!*p)
        return !*s;
    if (*p == '*')
        return glob(p + 1, s) || (*s && glob(p, s + 1));
    if (*p == '[') {
        const char *e = std::strchr(p, ']');
        if (e && *s && std::memchr(p + 1, *s, size_t(e - p - 1)))
            return glob(e + 1, s + 1);
        return false;
    }
    return *s == *p && glob(p + 1, s + 1);
}

bool known(const std::string &form, const std::string &config)
{
    for (const Known &k : known_failures)
        if (*k.form && glob(k.form, form.c_str()) && glob(k.config, config.c_str()))
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// Types and operand places

struct Type {
    const char *t;     // type letters
    int size;          // in bytes under the configuration
    bool flt;
    bool bitfield;     // a field of `width` bits of a unit of type t
    int width = 0;
    int before = 0;    // width of a field before it in its unit
};

std::string num(long long v) { return std::to_string(v); }

// A constant of the type.
std::string konst(const Type &ty, int v)
{
    return ty.flt ? "-> ." + num(v) + ".0 `" + ty.t : "-> " + num(v) + " `" + ty.t;
}

// One statement form: its name and its intermediate-code statements (the
// first names the form's line; labels follow as ":U n").
struct Form {
    std::string name;
    std::vector<std::string> stmts;
};

// Builds the statements of one type and the declarations they may name.
class Sweep {
public:
    Sweep(const Type &ty, const Config &cfg, const std::vector<Type> &others, bool full)
        : ty_(ty), cfg_(cfg), others_(others), full_(full)
    {
    }

    std::vector<Form> forms;

    // The whole program for a subset of forms: only the declarations whose
    // names the statements use.
    std::string program(const std::vector<const Form *> &use) const;

    void build();

private:
    const Type &ty_;
    const Config &cfg_;
    const std::vector<Type> &others_;   // the other types, for conversions
    const bool full_;                   // every combination, not CI's share
    int label_ = 100;

    std::string T() const { return std::string("`") + ty_.t; }
    std::string sz() const { return num(ty_.size); }

    struct Place {
        const char *name;
        std::string text;
        bool lvalue;
        std::string before;    // a statement that comes first (resets a pointer)
    };
    std::vector<Place> places() const;
    void add(const std::string &name, std::vector<std::string> stmts) { forms.push_back({name, std::move(stmts)}); }
    void add(const std::string &name, const Place &p, const std::string &stmt)
    {
        if (p.before.empty())
            add(name, std::vector<std::string>{stmt});
        else
            add(name, std::vector<std::string>{stmt, p.before});
    }
};

// Operand places of the sweep's type. Pointers read with a side effect walk
// an array of two; the statement before them puts them back at its start.
std::vector<Sweep::Place> Sweep::places() const
{
    const std::string elt = "-> " + sz() + " `ui";
    if (ty_.bitfield) {
        const std::string mi = ty_.before ? "2" : "1";   // the field's member number
        return {
            {"G", ". _s " + mi, true, ""},
            {"L", ". _ls " + mi, true, ""},
            {"AV", ". *U + &U _sa * -> _i `ui -> " + num(1 + ty_.size) + " `ui " + mi, true, ""},
            {"PD", ". *U _ps " + mi, true, ""},
            {"PM", ". *U _qs " + mi, true, ""},
            {"PS", ". *U ++ _ps -> " + num(1 + ty_.size) + " `ui " + mi, true, "= _ps &U _sa"},
            {"PSM", ". *U ++ _qs -> " + num(1 + ty_.size) + " `ui " + mi, true, "= _qs &U _sa"},
            {"PC", ". *U ( _rps .. " + mi, true, ""},
        };
    }
    std::vector<Place> v = {
        {"G", "_g", true, ""},
        {"K", konst(ty_, 3), false, ""},
        {"L", "_l", true, ""},
        {"P", "_x", true, ""},
        {"AC", "*U + &U _a " + elt, true, ""},
        {"AV", "*U + &U _a * -> _i `ui " + elt, true, ""},
        {"M", ". _s 1", true, ""},
        {"MP", ". *U _ps 1", true, ""},
        {"PD", "*U _p", true, ""},
        {"PM", "*U _q", true, ""},
        {"PS", "*U ++ _p " + elt, true, "= _p &U _a"},
        {"PSM", "*U ++ _q " + elt, true, "= _q &U _a"},
        {"PC", "*U ( _rp ..", true, ""},
        {"C", "( _r ..", false, ""},
        {"Q", "? != _c -> 0 `uc : _g _h", false, ""},
        {"A", "= _l _h", false, ""},
    };
    return v;
}

void Sweep::build()
{
    const std::vector<Place> pl = places();
    const std::string t = ty_.t, T = this->T();
    if (ty_.bitfield) {
        const std::string one = "-> 1 " + T;
        for (const Place &p : pl) {
            const std::string n = std::string(p.name);
            add("bf " + t + ":" + num(ty_.width) + " read " + n, p, "= _g -> + " + p.text + " _h " + T);
            add("bf " + t + ":" + num(ty_.width) + " store " + n, p, "= " + p.text + " _h");
            add("bf " + t + ":" + num(ty_.width) + " store-const " + n, p, "= " + p.text + " " + konst(ty_, 1));
            for (const char *op : {"=+", "=-", "=*", "=/", "=%", "=&", "=|", "=^", "=<<", "=>>"})
                add("bf " + t + ":" + num(ty_.width) + " " + op + " " + n, p,
                    std::string(op) + " " + p.text + " " + (op[1] == '/' || op[1] == '%' ? one : "_h"));
            add("bf " + t + ":" + num(ty_.width) + " ++ " + n, p, "++ " + p.text + " " + one);
            add("bf " + t + ":" + num(ty_.width) + " -- " + n, p, "-- " + p.text + " " + one);
            const std::string l = num(label_++);
            forms.push_back({"bf " + t + ":" + num(ty_.width) + " cond " + n,
                             {"$ != " + p.text + " -> 0 " + T + " " + l, ":U " + l}});
            if (!p.before.empty())
                forms.back().stmts.push_back(p.before);
            add("bf " + t + ":" + num(ty_.width) + " value-of-store " + n, p, "= _g = " + p.text + " _h");
        }
        return;
    }
    const bool f = ty_.flt;
    std::vector<const char *> bin = {"+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>"};
    std::vector<const char *> cmp = {"=+", "=-", "=*", "=/", "=%", "=&", "=|", "=^", "=<<", "=>>"};
    if (f) {
        bin = {"+", "-", "*", "/"};
        cmp = {"=+", "=-", "=*", "=/"};
    }
    const std::vector<const char *> rel = {"<", "<=", ">", ">=", "==", "!="};
    for (const char *op : bin) {
        for (const Place &p : pl) {
            add(std::string("bin ") + t + " " + op + " L=" + p.name, p, "= _h " + std::string(op) + " " + p.text + " _g");
            add(std::string("bin ") + t + " " + op + " R=" + p.name, p, "= _h " + std::string(op) + " _g " + p.text);
        }
    }
    for (const char *op : rel)
        for (const Place &p : pl) {
            if (full_ || op == std::string("<") || op == std::string("==")) {
                add(std::string("rel ") + t + " " + op + " L=" + p.name, p,
                    "= _c -> " + std::string(op) + " " + p.text + " _g `uc");
                add(std::string("rel ") + t + " " + op + " R=" + p.name, p,
                    "= _c -> " + std::string(op) + " _g " + p.text + " `uc");
            }
            const std::string l = num(label_++);
            forms.push_back({std::string("cond ") + t + " " + op + " L=" + p.name,
                             {"$ " + std::string(op) + " " + p.text + " _g " + l, ":U " + l}});
            if (!p.before.empty())
                forms.back().stmts.push_back(p.before);
        }
    for (const Place &p : pl) {
        const std::string n = p.name;
        add("neg " + t + " " + n, p, "= _h -U " + p.text);
        if (!f)
            add("com " + t + " " + n, p, "= _h ~ " + p.text);
        add("not " + t + " " + n, p, "= _c -> ! != " + p.text + " " + konst(ty_, 0) + " `uc");
        add("and " + t + " " + n, p, "= _c -> && != " + p.text + " " + konst(ty_, 0) + " != _g " + konst(ty_, 0) + " `uc");
        add("or " + t + " " + n, p, "= _c -> || != _g " + konst(ty_, 0) + " != " + p.text + " " + konst(ty_, 0) + " `uc");
        const std::string l = num(label_++);
        forms.push_back({"truth " + t + " " + n, {"$ != " + p.text + " " + konst(ty_, 0) + " " + l, ":U " + l}});
        if (!p.before.empty())
            forms.back().stmts.push_back(p.before);
        add("load " + t + " " + n, p, "= _h " + p.text);
        if (!p.lvalue)
            continue;
        add("store " + t + " " + n, p, "= " + p.text + " _h");
        add("store-const " + t + " " + n, p, "= " + p.text + " " + konst(ty_, 5));
        add("store-sum " + t + " " + n, p, "= " + p.text + " + _g _h");
        add("value-of-store " + t + " " + n, p, "= _h = " + p.text + " _g");
        // every target with the right operand in memory and as a constant,
        // and a target in memory with the right operand in every place
        for (const char *op : cmp) {
            add(std::string("cmp ") + t + " " + op + " D=" + n, p, std::string(op) + " " + p.text + " _h");
            add(std::string("cmp ") + t + " " + op + " D=" + n + " R=K", p,
                std::string(op) + " " + p.text + " " + konst(ty_, 3));
            if (n == "G" && full_)
                for (const Place &r : pl)
                    if (r.name != std::string("G") && r.name != std::string("K"))
                        add(std::string("cmp ") + t + " " + op + " D=G R=" + r.name, r,
                            std::string(op) + " _g " + r.text);
        }
        add("inc " + t + " " + n, p, "++ " + p.text + " " + konst(ty_, 1));
        add("dec " + t + " " + n, p, "-- " + p.text + " " + konst(ty_, 1));
        add("inc-value " + t + " " + n, p, "= _h ++ " + p.text + " " + konst(ty_, 1));
        add("inc-arg " + t + " " + n, p, "( _u ++ " + p.text + " " + konst(ty_, 1));
        const std::string l2 = num(label_++);
        forms.push_back({"inc-cond " + t + " " + n,
                         {"$ != ++ " + p.text + " " + konst(ty_, 1) + " " + konst(ty_, 0) + " " + l2, ":U " + l2}});
        if (!p.before.empty())
            forms.back().stmts.push_back(p.before);
    }
    // differences of pointers into the array: one that reaches it alone and
    // one that reaches the constant table as well (of different sizes where
    // the device makes the first narrower), each way round, as values of int
    // and long, as a condition, and without the conversions to the
    // difference's type
    {
        const std::string pq = "/ - -> _p `x -> _q `x -> " + sz() + " `x";
        const std::string qp = "/ - -> _q `x -> _p `x -> " + sz() + " `x";
        add("pdiff " + t + " value", {"= _vi -> " + pq + " `i"});
        add("pdiff " + t + " long", {"= _vl -> " + qp + " `l"});
        add("pdiff " + t + " raw", {"= _vi -> - _p _q `i"});
        const std::string l = num(label_++);
        forms.push_back({"pdiff " + t + " cond", {"$ != " + qp + " -> 0 `x " + l, ":U " + l}});
    }
    // conversions from every other type and to it, the compound assignments
    // of floats and eight-byte values with an operand of another type, and
    // such an operation written out in full
    for (const Type &u : others_) {
        const std::string ut = u.t, U = "`" + ut, v = "_v" + ut;
        if (ut == t)
            continue;
        const bool wide = f || u.flt || ty_.size == 8 || u.size == 8;
        for (const Place &p : pl) {
            const std::string n = p.name;
            // the places that read through an address or a call, where the
            // rules differ most (all of them in the full sweep)
            if (!full_ && n != "G" && n != "K" && n != "C" && n.rfind("P", 0) != 0)
                continue;
            add("conv " + t + ">" + ut + " S=" + n, p, "= " + v + " -> " + p.text + " " + U);
            if (!p.lvalue)
                continue;
            add("conv " + ut + ">" + t + " D=" + n, p, "= " + p.text + " -> " + v + " " + T);
            if (!wide)
                continue;
            for (const char *op : {"=+", "=-", "=*", "=/"})
                if (full_ || op[1] == '+' || op[1] == '/')
                    add(std::string("cmpconv ") + t + " " + op + " " + ut + " D=" + n, p,
                    std::string(op) + " " + p.text + " -> " + v + " " + T);
            if (n.rfind("PS", 0) != 0 && n != "PC")
                add("opconv " + t + " + " + ut + " D=" + n, p,
                    "= " + p.text + " -> + -> " + p.text + " " + U + " " + v + " " + T);
        }
    }
}

std::string Sweep::program(const std::vector<const Form *> &use) const
{
    const std::string t = ty_.t, T = this->T();
    std::set<std::string> names;
    for (const Form *f : use)
        for (const std::string &s : f->stmts) {
            size_t a = 0;
            while (a < s.size()) {
                size_t b = s.find(' ', a);
                if (b == std::string::npos)
                    b = s.size();
                names.insert(s.substr(a, b - a));
                a = b + 1;
            }
        }
    auto uses = [&](const char *n) { return names.count(n) != 0; };
    std::string d = "Version 4.0\n\"1 w.c\n";
    std::string main;
    const bool bf = ty_.bitfield;
    const std::string one = bf ? "" : konst(ty_, 1), two = bf ? "" : konst(ty_, 2);
    // the structure: a byte, then the member (or the field in its unit)
    if (bf)
        d += "[s S1 `uc 1 " + (ty_.before ? ":" + num(ty_.before) + " " + T + " 1 " : std::string()) + ":" +
             num(ty_.width) + " " + T + " 1 ]\n[n S1 s1 _pad " + (ty_.before ? "_e " : "") + "_m ]\n";
    else
        d += "[s S1 `uc 1 " + T + " 1 ]\n[n S1 s1 _pad _m ]\n";
    const std::string vt = T;
    d += "[v _g " + vt + " 1 E ]\n[v _h " + vt + " 1 E ]\n";
    for (const std::string &nm : names)
        if (nm.rfind("_v", 0) == 0 && nm.size() > 2)
            d += "[v " + nm + " `" + nm.substr(2) + " 1 E ]\n";
    if (uses("_c"))
        d += "[v _c `uc 1 E ]\n";
    if (uses("_i"))
        d += "[v _i `uc 1 E ]\n";
    if (uses("_a") || uses("_p") || uses("_q") || uses("_rp"))
        d += "[v _a " + T + " -> 2 `ux E ]\n";
    if (uses("_s") || uses("_ps"))
        d += "[v _s `S1 1 E ]\n";
    if (uses("_sa") || uses("_ps") || uses("_qs") || uses("_rps"))
        d += "[v _sa `S1 -> 2 `ux E ]\n";
    if (uses("_q"))
        d += "[v _k `D" + t + " -> 2 `ux E ]\n[i _k :U 0 " + one + " " + two + " .. ]\n";
    if (uses("_qs"))
        d += "[v _ks `DS1 1 E ]\n[i _ks :U 0 -> 1 `uc -> 1 " + T + (ty_.before ? " -> 1 " + T : "") + " .. ]\n";
    if (uses("_p"))
        d += "[v _p `*" + t + " 1 E ]\n", main += "[e = _p &U _a ]\n";
    if (uses("_q"))
        d += "[v _q `*" + t + " 1 E ]\n", main += "[e = _q -> &U _k `*" + t + " ]\n[e = _q &U _a ]\n";
    if (uses("_ps"))
        d += "[v _ps `*S1 1 E ]\n",
            main += bf ? "[e = _ps &U _sa ]\n" : "[e = _ps &U _s ]\n";
    if (uses("_qs"))
        d += "[v _qs `*S1 1 E ]\n", main += "[e = _qs -> &U _ks `*S1 ]\n[e = _qs &U _sa ]\n";
    int l = 10;
    if (uses("_r"))
        d += "[v _r `(" + t + " 1 E0 ]\n{\n\"" + num(l) + "\n[e ) _g ]\n[e :U " + num(l) + " ]\n}\n", l++;
    if (uses("_u"))
        d += "[v _u `(v 1 E1" + T + " ]\n{\n[v _z " + T + " 1 P0 ]\n}\n";
    if (uses("_rp"))
        d += "[v _rp `(*" + t + " 1 E0 ]\n{\n\"" + num(l) + "\n[e ) &U _a ]\n[e :U " + num(l) + " ]\n}\n", l++;
    if (uses("_rps"))
        d += "[v _rps `(*S1 1 E0 ]\n{\n\"" + num(l) + "\n[e ) &U _sa ]\n[e :U " + num(l) + " ]\n}\n", l++;
    // The statements are in a function with two parameters, reentrant under
    // the hybrid model so that its software-stack forms are swept.
    const bool reent = std::string(cfg_.stack) == "hybrid";
    // (parameters only where a statement reads one: eight bytes each would
    // crowd out the temporaries of a baseline function's bank)
    const bool params = uses("_x");
    d += "[v _w `" + std::string(reent ? "R" : "") + "(v 1 E" + (params ? "2" + vt + vt : std::string("0")) + " ]\n{\n" +
         (params ? "[v _x " + vt + " 1 P0 ]\n[v _y " + vt + " 1 P1 ]\n" : std::string());
    if (uses("_l"))
        d += "[v _l " + vt + " 1 A ]\n";
    if (uses("_ls"))
        d += "[v _ls `S1 1 A ]\n";
    int line = 1000;
    for (const Form *f : use) {
        // the statement that resets a pointer comes first
        for (size_t i = 2; i < f->stmts.size(); i++)
            d += "[e " + f->stmts[i] + " ]\n";
        if (f->stmts.size() == 2 && f->stmts[1].rfind(":U", 0) != 0)
            d += "[e " + f->stmts[1] + " ]\n";
        d += "\"" + num(line++) + "\n[e " + f->stmts[0] + " ]\n";
        if (f->stmts.size() >= 2 && f->stmts[1].rfind(":U", 0) == 0)
            d += "[e " + f->stmts[1] + " ]\n";
    }
    d += "}\n[v _main `(v 1 E0 ]\n{\n" + main + (params ? "[e ( _w , _g _h ]" : "[e ( _w .. ]") + "\n}\n";
    return d;
}

// ---------------------------------------------------------------------------
// Running cgzim

struct Outcome {
    std::map<int, std::set<int>> by_line;   // line -> message numbers
    std::set<int> general;                  // messages without a line
    bool no_room = false;                   // data do not fit the device
    std::string text;
};

Outcome compile(const std::string &ir, const Config &cfg)
{
    wextest::TempDir dir;
    wextest::write_file(dir.file("p.ir1"), ir);
    std::vector<std::string> a = {CGZIM, "-PZIM" + std::string(cfg.device), "--ll=1", "--runtime=init",
                                  "--runtime=clear"};
    if (*cfg.stack)
        a.push_back(std::string("--stack=") + cfg.stack);
    if (cfg.ieee)
        a.insert(a.end(), {"-MIEEE_FLT", "--std=c99"});
    a.insert(a.end(), {"-A" + dir.file("p.as"), dir.file("p.ir1")});
    const wextest::RunResult r = wextest::run(a);
    Outcome o;
    o.text = r.err + r.out;
    size_t at = 0;
    while (at < o.text.size()) {
        size_t end = o.text.find('\n', at);
        if (end == std::string::npos)
            end = o.text.size();
        const std::string ln = o.text.substr(at, end - at);
        at = end + 1;
        const size_t p = ln.find(": (");
        const size_t q = ln.find(") ", p == std::string::npos ? 0 : p);
        if (p == std::string::npos || q == std::string::npos || ln.find("(warning)") != std::string::npos)
            continue;
        const int msg = std::atoi(ln.c_str() + p + 3);
        int line = -1;
        if (ln.rfind("w.c: ", 0) == 0)
            line = std::atoi(ln.c_str() + 5);
        // (the temporaries of 10x20 share its one bank with the data)
        if (msg == 1250 || msg == 1359 || msg == 1360 || (msg == 1358 && std::string(cfg.device) == "10x20"))
            o.no_room = true;
        if (line > 0)
            o.by_line[line].insert(msg);
        else
            o.general.insert(msg);
    }
    if (r.status != 0 && o.by_line.empty() && o.general.empty())
        o.general.insert(-r.status);
    return o;
}

bool watched(int msg) { return msg == 712 || msg == 1466 || msg == 1358 || msg == 1059 || msg < 0; }

struct Result {
    std::map<std::string, std::set<int>> failed;   // form -> messages
    std::vector<std::string> too_large;
    std::map<std::string, std::string> programs;   // a failing form's program
    int runs = 0;
};

void sweep_part(const Sweep &s, const std::vector<const Form *> &use, const Config &cfg, Result &res)
{
    if (use.empty())
        return;
    const std::string ir = s.program(use);
    const Outcome o = compile(ir, cfg);
    res.runs++;
    bool general_fault = false;
    for (int m : o.general)
        if (watched(m) || m != 1358)
            general_fault = general_fault || watched(m) || !o.no_room;
    if ((o.no_room || general_fault) && use.size() > 1) {
        const size_t h = use.size() / 2;
        sweep_part(s, std::vector<const Form *>(use.begin(), use.begin() + long(h)), cfg, res);
        sweep_part(s, std::vector<const Form *>(use.begin() + long(h), use.end()), cfg, res);
        return;
    }
    if (o.no_room) {
        res.too_large.push_back(use[0]->name);
        return;
    }
    for (size_t i = 0; i < use.size(); i++) {
        std::set<int> got;
        auto it = o.by_line.find(1000 + int(i));
        if (it != o.by_line.end())
            for (int m : it->second)
                if (watched(m))
                    got.insert(m);
        if (use.size() == 1)
            for (int m : o.general)
                got.insert(m);
        if (!got.empty()) {
            res.failed[use[i]->name].insert(got.begin(), got.end());
            if (use.size() == 1 || !res.programs.count(use[i]->name))
                res.programs[use[i]->name] = use.size() == 1 ? ir + o.text : s.program({use[i]});
        }
    }
}

std::vector<Type> types_of(const Config &cfg)
{
    const int fs = cfg.ieee ? 4 : 3;
    std::vector<Type> v = {
        {"c", 1, false, false, 0},  {"uc", 1, false, false, 0}, {"i", 2, false, false, 0},
        {"ui", 2, false, false, 0}, {"m", 3, false, false, 0},  {"um", 3, false, false, 0},
        {"l", 4, false, false, 0},  {"ul", 4, false, false, 0}, {"o", 8, false, false, 0},
        {"uo", 8, false, false, 0}, {"f", fs, true, false, 0},
        {"uc", 1, false, true, 3, 4}, {"c", 1, false, true, 4, 3}, {"uc", 1, false, true, 8, 0},
        {"ui", 2, false, true, 5, 6}, {"i", 2, false, true, 7, 4},
    };
    return v;
}

// CI compiles a fifth of the forms on each configuration, a different fifth
// on each (chosen by a hash of the form's and the configuration's names).
bool share(const std::string &form, const std::string &config)
{
    uint32_t h = 2166136261u;
    for (char c : form + "@" + config)
        h = (h ^ uint8_t(c)) * 16777619u;
    return h % 5 == 0;
}

class FormSweep : public ::testing::TestWithParam<Config> {};

TEST_P(FormSweep, EveryFormGetsCode)
{
    const Config &cfg = GetParam();
    const char *only = std::getenv("SWEEP_ONLY");
    const bool show = std::getenv("SWEEP_SHOW") != nullptr;
    const char *keep = std::getenv("SWEEP_KEEP");
    const bool full = std::getenv("SWEEP_FULL") != nullptr;
    Result res;
    int count = 0;
    for (const Type &ty : types_of(cfg)) {
        if (cfg.ieee && !ty.flt)   // only the float forms differ
            continue;
        // CI takes every width once, signed and unsigned in turn
        const std::set<std::string> ci_types = {"c", "ui", "m", "ul", "o"};
        if (!full && !ty.bitfield && !ty.flt && !ci_types.count(ty.t))
            continue;
        // (eight-byte values on the baseline kinds fail for room often; each
        // failure costs CI a search for the form)
        if (!full && ty.size == 8 && cfg.device[1] != '6')
            continue;
        // 10x20's one bank of 16 bytes holds the globals and temporaries:
        // CI keeps to the narrow types there
        if (!full && ty.size > 1 && !ty.bitfield && std::string(cfg.device) == "10x20")
            continue;
        std::vector<Type> plain;
        for (const Type &u : types_of(cfg))
            if (!u.bitfield)
                plain.push_back(u);
        Sweep s(ty, cfg, plain, full);
        s.build();
        std::vector<const Form *> use;
        for (const Form &f : s.forms)
            if ((!only || f.name.find(only) != std::string::npos) && (full || only || share(f.name, cfg.name())))
                use.push_back(&f);
        count += int(use.size());
        // cgzim's time grows faster than its function's length; 10x20 holds
        // the data of few forms at once
        const size_t chunk = std::string(cfg.device) == "10x20" ? 12 : 100;
        for (size_t at = 0; at < use.size(); at += chunk)
            sweep_part(s,
                       std::vector<const Form *>(use.begin() + long(at), use.begin() + long(std::min(use.size(), at + chunk))),
                       cfg, res);
    }
    const std::string cname = cfg.name();
    int unexpected = 0, expected = 0;
    for (const auto &[form, msgs] : res.failed) {
        std::string m;
        for (int x : msgs)
            m += " " + std::to_string(x);
        if (known(form, cname)) {
            expected++;
            if (show)
                std::printf("known   %s %s:%s\n", cname.c_str(), form.c_str(), m.c_str());
            continue;
        }
        unexpected++;
        if (show)
            std::printf("FAILS   %s %s:%s\n", cname.c_str(), form.c_str(), m.c_str());
        else
            ADD_FAILURE() << cname << ": " << form << " gets" << m << "\n" << res.programs[form];
        if (keep) {
            std::string fn = form;
            for (char &c : fn)
                if (!isalnum(static_cast<unsigned char>(c)))
                    c = '_';
            wextest::write_file(std::string(keep) + "/" + cfg.device + "_" +
                                    std::string(cfg.stack) + (cfg.ieee ? "_f32_" : "_") + fn + ".ir1",
                                res.programs[form]);
        }
    }
    for (const Known &k : known_failures)
        if (*k.form && glob(k.config, cname.c_str())) {
            bool still = false;
            for (const auto &[form, msgs] : res.failed)
                still = still || glob(k.form, form.c_str());
            if (!still && full)
                std::printf("note: %s on %s gets code now; the list of known failures may drop it\n", k.form,
                            cname.c_str());
        }
    std::printf("%s: %d forms in %d runs, %d known failures, %d too large for the device\n", cname.c_str(), count,
                res.runs, expected, int(res.too_large.size()));
    if (show)
        for (const std::string &f : res.too_large)
            std::printf("large   %s %s\n", cname.c_str(), f.c_str());
    if (show) {
        EXPECT_EQ(unexpected, 0);
    }
}

std::string config_name(const ::testing::TestParamInfo<Config> &i)
{
    std::string n = i.param.name();
    for (char &c : n)
        if (c == '/')
            c = '_';
    return "d" + n;
}

INSTANTIATE_TEST_SUITE_P(All, FormSweep, ::testing::ValuesIn(configs), config_name);

}    // namespace
