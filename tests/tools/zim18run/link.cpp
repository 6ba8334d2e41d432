// The link: placement, symbols, relocation.
#include "tests/tools/zim18run/link.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <strings.h>

namespace z18 {

namespace {

// Joins the psects of several objects into one memory image for a device. Linker::run drives it in
// a fixed order: gather merges psects, place gives them addresses, symbols computes values from
// those addresses, emit patches and stores the bytes, and finish_symbols sizes and indexes the
// symbols. The stages share `out`, the `used` stretches and the `pieces` index. An error is
// recorded and the work goes on, so one link can report many problems; link() returns false if
// messages were added.
enum : uint32_t { F_GLOBAL = 0x10, F_OVRLD = 0x40, F_ABS = 0x80 };

std::string hex(uint64_t v)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", (unsigned long long)v);
    return buf;
}

// Rounds up to a multiple of `to`, which needn't be a power of two: 5 with 4 gives (5 + 3) / 4 * 4
// = 8. With 0 or 1 the address is returned as it is.
uint64_t align_up(uint64_t a, uint32_t to) { return to > 1 ? (a + to - 1) / to * to : a; }

// An occupied stretch of one space: [lo, hi) in bytes.
struct Used {
    uint64_t lo, hi;
    std::string owner;
};

struct Linker {
    Linker(const std::vector<Object> &o, const DeviceMem &d, const LinkOptions &op, Linked &ou,
           std::vector<std::string> &e)
        : objs(o), dev(d), opts(op), out(ou), errors(e)
    {
    }
    const std::vector<Object> &objs;
    const DeviceMem &dev;
    const LinkOptions &opts;
    Linked &out;
    std::vector<std::string> &errors;
    std::map<std::string, std::vector<Range>> classes;
    // Filled by occupy and searched by place_by_class, so whatever has a fixed address must be
    // entered before the search for free room starts.
    std::map<uint32_t, std::vector<Used>> used;   // by space
    // (object, psect name) -> piece
    std::map<std::pair<size_t, std::string>, const Piece *> pieces;
    std::map<std::string, uint32_t> global_values;
    std::map<std::string, size_t> global_owner;   // object that defines it
    std::vector<std::map<std::string, uint32_t>> locals;

    std::set<std::string> said;
    void error(const std::string &s)
    {
        // The set keeps a message from being listed twice, for example when several bytes or
        // relocations lead to the same text.
        if (said.insert(s).second)
            errors.push_back(s);
    }

    // ------------------------------------------------------------ psects

    void gather()
    {
        std::map<std::string, size_t> by_key;
        // objects in command-line order; within one, psects in the order the
        // source made them (the object lists the latest first)
        for (size_t i = 0; i < objs.size(); ++i) {
            for (auto pi = objs[i].psects.rbegin(); pi != objs[i].psects.rend(); ++pi) {
                const ObjPsect &p = *pi;
                bool shared = (p.flags & (F_GLOBAL | F_ABS)) != 0;
                // Global and absolute psects merge by name across objects. Others get the object's
                // index in the key, so two objects can each have a local psect of the same name
                // and keep them apart.
                std::string key = shared ? p.name : p.name + "\n" + std::to_string(i);
                auto it = by_key.find(key);
                if (it == by_key.end()) {
                    LinkedPsect lp;
                    lp.name = p.name;
                    lp.cls = p.cls;
                    lp.flags = p.flags;
                    lp.space = p.space;
                    lp.delta = p.delta;
                    lp.reloc = p.reloc;
                    lp.absolute = (p.flags & F_ABS) != 0;
                    by_key[key] = out.psects.size();
                    out.psects.push_back(lp);
                    it = by_key.find(key);
                }
                // Taken only after the push_back above, which may move the vector's elements. A
                // new entry was copied from `p`, so the comparison below can't fail for it and
                // pieces.front() is reached only when a piece exists.
                LinkedPsect &lp = out.psects[it->second];
                if (lp.space != p.space || lp.delta != p.delta || lp.cls != p.cls ||
                    (lp.flags & (F_ABS | F_OVRLD)) != (p.flags & (F_ABS | F_OVRLD)))
                    error("psect " + p.name + " has other attributes in " + objs[i].file + " than in " +
                          objs[lp.pieces.front().object].file);
                // The merged psect takes the strictest alignment value among its parts.
                if (p.reloc > lp.reloc)
                    lp.reloc = p.reloc;
                lp.pieces.push_back(Piece{i, &p, 0});
            }
        }
    }

    // Byte offsets of the pieces within their psect, and its size.
    void size_pieces(LinkedPsect &lp)
    {
        uint64_t end = 0;
        std::vector<uint64_t> offs;
        for (Piece &pc : lp.pieces) {
            // Pieces of absolute and overlaid psects all start at 0, so the size is that of the
            // longest. Others follow one another, aligned to reloc address units of delta bytes.
            // With reloc 2, delta 1 and pieces of 3 and 4 bytes, the second starts at 4 and the
            // psect is 8 bytes long.
            uint64_t at = (lp.absolute || (lp.flags & F_OVRLD)) ? 0 : align_up(end, std::max(lp.reloc, 1u) * lp.delta);
            offs.push_back(at);
            end = std::max(end, at + pc.part->size);
        }
        lp.size = (uint32_t)std::min<uint64_t>(end, 0xFFFFFFFFu);
        for (size_t i = 0; i < lp.pieces.size(); ++i)
            lp.pieces[i].base = (uint32_t)(offs[i] / lp.delta);   // offsets for now; bases after placement
    }

    void occupy(uint32_t space, uint64_t lo, uint64_t hi, const std::string &owner)
    {
        // An empty stretch takes no room and can't clash.
        if (hi <= lo)
            return;
        // parts of one overlaid psect may share bytes; the image checks
        // that they agree on them
        for (const Used &u : used[space])
            if (lo < u.hi && u.lo < hi && u.owner != owner) {
                // Only the first clash is reported, and the stretch is still recorded below so
                // that later placements see it.
                error(owner + " overlaps " + u.owner + " at " + hex(std::max(lo, u.lo)));
                break;
            }
        used[space].push_back(Used{lo, hi, owner});
    }

    std::string what(const LinkedPsect &lp) { return "psect " + lp.name; }

    // Settles a psect at `base`, given in address units, while occupy works in bytes; hence the
    // factor delta. It must run once per psect and after size_pieces, because it turns each
    // piece's offset into an address by adding the base.
    void place_fixed(LinkedPsect &lp, uint64_t base)
    {
        lp.placed = true;
        lp.base = (uint32_t)base;
        for (Piece &pc : lp.pieces)
            pc.base += lp.base;
        if (lp.absolute) {
            // an absolute psect holds exactly what its records put there
            for (const Piece &pc : lp.pieces) {
                const Object &o = objs[pc.object];
                bool any = false;
                for (const ObjText &t : o.texts)
                    if (t.psect == pc.part->name) {
                        // place passes base 0 for absolute psects, so a record's position is
                        // already its byte address.
                        occupy(lp.space, t.pos, (uint64_t)t.pos + t.data.size(), what(lp));
                        any = true;
                    }
                // A piece without records still reserves the bytes from `low` up to `size`, so
                // space that is only set aside isn't handed to another psect.
                if (!any && pc.part->size > pc.part->low)
                    occupy(lp.space, pc.part->low, pc.part->size, what(lp));
            }
        } else {
            occupy(lp.space, base * lp.delta, base * lp.delta + lp.size, what(lp));
        }
        check_limits(lp);
    }

    void check_limits(const LinkedPsect &lp)
    {
        // One past the last address unit, with a partly filled unit counted whole: 5 bytes at
        // delta 2 take 3 units.
        uint64_t end_units = (uint64_t)lp.base + ((uint64_t)lp.size + lp.delta - 1) / lp.delta;
        // The limit is the last address allowed, and 0 means there is none. With limit 0x5F and
        // base 0x50, 0x10 bytes end at 0x60 and pass, while 0x11 bytes end at 0x61 and are
        // reported.
        for (const Piece &pc : lp.pieces)
            if (pc.part->limit && end_units > (uint64_t)pc.part->limit + 1)
                error(what(lp) + " ends at " + hex(end_units - 1) + ", beyond its limit " + hex(pc.part->limit));
        if (lp.space == SPACE_DATA && lp.size && !lp.absolute) {
            // Each address is tested, because a gap may lie between two valid ends.
            for (uint64_t a = lp.base; a < end_units; ++a)
                if (!dev.is_ram((uint32_t)a)) {
                    error(what(lp) + " lies outside the device's RAM at " + hex(a));
                    break;
                }
        } else if (lp.space == SPACE_CODE && lp.size && !lp.absolute && end_units > dev.romsize &&
                   !in_special_area((uint32_t)lp.base)) {
            error(what(lp) + " lies outside program memory (" + hex(dev.romsize) + " bytes)");
        }
    }

    // Configuration, user ID, device ID and EEPROM areas may lie above romsize, so check_limits
    // lets a code psect that starts in one of them pass the program memory test.
    bool in_special_area(uint32_t a)
    {
        return dev.cfgmem.contains(a) || dev.useridmem.contains(a) || dev.devidmem.contains(a) ||
               dev.eeprom.contains(a);
    }

    // First fit: tries the ranges of the class in order and takes the lowest aligned address with
    // room. On failure the psect stays unplaced, its pieces keep bare offsets, and emit leaves out
    // its bytes.
    void place_by_class(LinkedPsect &lp)
    {
        if (lp.cls.empty()) {
            error(what(lp) + " has no class and no address");
            return;
        }
        auto it = classes.find(lp.cls);
        if (it == classes.end()) {
            error(what(lp) + ": the device has no memory of class " + lp.cls);
            return;
        }
        uint64_t units = ((uint64_t)lp.size + lp.delta - 1) / lp.delta;
        uint32_t align = std::max(lp.reloc, 1u);
        for (const Range &r : it->second) {
            uint64_t a = align_up(r.lo, align);
            while (a + units <= (uint64_t)r.hi + 1) {
                std::string other;
                uint64_t lo = a * lp.delta, hi = lo + lp.size;
                bool clash = false;
                for (const Used &u : used[lp.space])
                    if (lo < u.hi && u.lo < hi) {
                        clash = true;
                        // Jumps to the first aligned address past the stretch that is in the way,
                        // then scans the whole list again, since the list isn't sorted and the new
                        // spot may hit an earlier entry. With [0x10, 0x15) used and alignment 2,
                        // the search goes from 0x10 to 0x16. The end of a clashing stretch lies
                        // beyond `a`, so each round moves forward and the loop ends.
                        a = align_up((u.hi + lp.delta - 1) / lp.delta, align);
                        break;
                    }
                if (!clash) {
                    place_fixed(lp, a);
                    return;
                }
            }
        }
        error(what(lp) + " (" + std::to_string(lp.size) + " bytes) does not fit in class " + lp.cls);
    }

    // Goes from the least to the most movable: reserved areas, absolute psects, psects with an
    // address in the options, and last those that only name a class. The last group looks for gaps
    // in `used`, so placing it earlier could take an address that a fixed psect needs.
    void place()
    {
        for (LinkedPsect &lp : out.psects)
            size_pieces(lp);
        for (size_t i = 0; i < objs.size(); ++i)
            for (const ObjDabs &d : objs[i].dabs)
                occupy(d.space, d.address, (uint64_t)d.address + d.size,
                       "reserved area " + (d.name.empty() ? hex(d.address) : d.name));
        for (LinkedPsect &lp : out.psects)
            if (lp.absolute)
                place_fixed(lp, 0);
        for (LinkedPsect &lp : out.psects) {
            // An address in the options wins over the class, which isn't looked at then. An
            // absolute psect ignores such an entry.
            auto it = opts.placements.find(lp.name);
            if (!lp.absolute && it != opts.placements.end())
                place_fixed(lp, it->second);
        }
        for (LinkedPsect &lp : out.psects)
            if (!lp.absolute && !opts.placements.count(lp.name))
                place_by_class(lp);
        for (const LinkedPsect &lp : out.psects)
            for (const Piece &pc : lp.pieces)
                pieces[{pc.object, pc.part->name}] = &pc;
    }

    // ------------------------------------------------------------ symbols

    const Piece *piece(size_t obj, const std::string &psect)
    {
        auto it = pieces.find({obj, psect});
        return it == pieces.end() ? nullptr : it->second;
    }

    // Records a symbol under its final value. A global may be defined once in the whole link: a
    // second definition is reported and dropped, so the first value stays. Locals are kept per
    // object, where a repeated name overwrites the earlier value.
    void define(size_t obj, const std::string &name, uint32_t value, bool global, const std::string &psect,
                uint32_t space, bool absolute)
    {
        if (global) {
            auto it = global_owner.find(name);
            if (it != global_owner.end()) {
                // provide stores objs.size() as the owner, which is no valid index, so that case
                // has to be caught before objs is read.
                const std::string &first = it->second < objs.size() ? objs[it->second].file : "the link";
                error("symbol " + name + " is defined in " + first + " and in " + objs[obj].file);
                return;
            }
            global_owner[name] = obj;
            global_values[name] = value;
        } else {
            locals[obj][name] = value;
        }
        LinkedSymbol s;
        s.name = name;
        s.value = value;
        s.global = global;
        s.psect = psect;
        s.space = space;
        s.absolute = absolute;
        out.symbols.push_back(s);
    }

    // Works in three passes: definitions, then aliases, then a check of references. An alias may
    // name a global of a later object, and a reference may be met by an alias, so neither can be
    // judged while definitions are still being gathered.
    void symbols()
    {
        locals.resize(objs.size());
        struct Alias {
            size_t obj;
            const ObjSym *sym;
        };
        std::vector<Alias> aliases;
        for (size_t i = 0; i < objs.size(); ++i) {
            for (const ObjDabs &d : objs[i].dabs)
                if (!d.name.empty())
                    define(i, d.name, d.address, true, "", d.space, true);
            for (const ObjSym &s : objs[i].syms) {
                uint16_t f = s.flags;
                // These entries define nothing here; 6 and 22 are the references checked at the
                // end. The test must come before the one for bit 16, because 22 (16 + 6) and the
                // alias flag 24 (16 + 8) contain that bit and would pass as global definitions.
                if (f == 4 || f == 5 || f == 22 || f == 6)
                    continue;
                if (f == 24) {
                    aliases.push_back(Alias{i, &s});
                    continue;
                }
                if (f != 7 && !(f & 16))
                    continue;
                uint32_t value = s.value, space = 0;
                bool absolute = s.base.empty();
                if (!absolute) {
                    const Piece *pc = piece(i, s.base);
                    if (!pc) {
                        error(objs[i].file + ": symbol " + s.name + " lies in unknown psect " + s.base);
                        continue;
                    }
                    // s.value counts from the start of this object's piece, so the piece's address
                    // has to be final by now.
                    value += pc->base;
                    space = pc->part->space;
                }
                define(i, s.name, value, f != 7, absolute ? "" : s.base, space, absolute);
            }
        }
        for (const Alias &a : aliases) {
            auto it = global_values.find(a.sym->base);
            if (it == global_values.end() && provide(a.sym->base))
                it = global_values.find(a.sym->base);
            if (it == global_values.end()) {
                undefined(a.sym->base, a.obj);
                continue;
            }
            // The alias's own value is an offset: with its base symbol at 0x200 and 4 here, the
            // alias is 0x204. It is entered as absolute and so gets no size.
            define(a.obj, a.sym->name, it->second + a.sym->value, true, "", 0, true);
        }
        // Reports a reference that nothing meets even when no relocation uses it.
        for (size_t i = 0; i < objs.size(); ++i)
            for (const ObjSym &s : objs[i].syms)
                if ((s.flags == 22 || s.flags == 6) && !global_values.count(s.name) && !provide(s.name))
                    undefined(s.name, i);
    }

    // The symbols a linker provides when the objects refer to them: the
    // bounds of a psect (__Lname its first address, __Hname one past its
    // last) and the tops of RAM and of the access bank's RAM.
    bool provide(const std::string &name)
    {
        uint32_t value = 0, space = SPACE_DATA;
        std::string psect;
        if (name == "__ramtop" || name == "__accesstop") {
            // Range ends are inclusive, hence the + 1: access RAM up to 0x5F gives 0x60. For
            // __ramtop the highest bank end replaces it when larger.
            value = dev.common.hi + 1;
            if (name == "__ramtop")
                for (const Range &r : dev.gpr)
                    value = std::max(value, r.hi + 1);
        } else if (name.size() > 3 && (name.compare(0, 3, "__L") == 0 || name.compare(0, 3, "__H") == 0)) {
            const LinkedPsect *found = nullptr;
            for (const LinkedPsect &lp : out.psects)
                if (lp.name == name.substr(3) && lp.placed) {
                    found = &lp;
                    break;
                }
            if (!found)
                return false;
            space = found->space;
            psect = found->name;
            // For a psect at 0x100 with 0x21 bytes and delta 1, __L gives 0x100 and __H gives
            // 0x121.
            value = found->base + (name[2] == 'H' ? (found->size + found->delta - 1) / found->delta : 0);
        } else {
            return false;
        }
        // Marks the link itself as the owner, one past the last object.
        global_owner[name] = objs.size();
        global_values[name] = value;
        LinkedSymbol sym;
        sym.name = name;
        sym.value = value;
        sym.global = true;
        sym.space = space;
        sym.psect = psect;
        sym.absolute = psect.empty();
        out.symbols.push_back(sym);
        return true;
    }

    std::set<std::pair<std::string, size_t>> reported_undefined;
    void undefined(const std::string &name, size_t obj)
    {
        if (reported_undefined.insert({name, obj}).second)
            error("undefined symbol " + name + " (referenced in " + objs[obj].file + ")");
    }

    // Looks among the globals, then the object's locals, then the names provide can make. On
    // failure it has reported the name and set `v` to 0, so callers needn't report it again:
    // relocate leaves the field alone, and eval goes on with 0.
    bool symbol_value(size_t obj, const std::string &name, int64_t &v)
    {
        auto it = global_values.find(name);
        if (it != global_values.end()) {
            v = it->second;
            return true;
        }
        auto lt = locals[obj].find(name);
        if (lt != locals[obj].end()) {
            v = lt->second;
            return true;
        }
        if (provide(name)) {
            v = global_values[name];
            return true;
        }
        undefined(name, obj);
        v = 0;
        return false;
    }

    // ------------------------------------------------------------ relocation

    // Evaluates byte code; a range check (19 .. 18) reports its message when
    // its first value exceeds its second. False when malformed.
    bool eval(size_t obj, const std::vector<uint8_t> &code, int64_t &result, const std::string &where)
    {
        std::vector<int64_t> st;
        std::vector<std::string> checks;
        size_t i = 0;
        // Reads a name up to its zero byte and steps over that byte, so that `i` stands on the
        // next operator.
        auto name = [&]() {
            std::string s;
            while (i < code.size() && code[i])
                s += (char)code[i++];
            ++i;
            return s;
        };
        auto pop = [&](int64_t &v) {
            if (st.empty())
                return false;
            v = st.back();
            st.pop_back();
            return true;
        };
        while (i < code.size()) {
            uint8_t op = code[i++];
            int64_t a = 0, b = 0;
            switch (op) {
            case 3: {
                if (i + 4 > code.size())
                    return false;
                // Four bytes, lowest first, taken as a signed number: FE FF FF FF gives -2.
                uint32_t u = code[i] | (code[i + 1] << 8) | (code[i + 2] << 16) | ((uint32_t)code[i + 3] << 24);
                i += 4;
                st.push_back((int32_t)u);
                break;
            }
            case 16: case 144: {
                std::string n = name();
                const Piece *pc = piece(obj, n);
                if (!pc) {
                    error(where + ": unknown psect " + n);
                    st.push_back(0);
                } else {
                    st.push_back(pc->base);
                }
                break;
            }
            case 32: case 160: {
                int64_t v;
                symbol_value(obj, name(), v);
                st.push_back(v);
                break;
            }
            case 20: {
                std::string n = name();
                // Asks whether the name is defined, without calling it undefined if it isn't;
                // going through symbol_value would report an error.
                st.push_back(global_values.count(n) || locals[obj].count(n) ? 1 : 0);
                break;
            }
            case 19:
                checks.push_back(name());
                break;
            case 18:
                // The upper bound is on top and the tested value below it. Operator 19 stored the
                // message earlier, and the last one stored belongs to this check, so checks can
                // nest. The 0 pushed at the end lets a sequence holding nothing but a check finish
                // with one value.
                if (checks.empty() || !pop(b) || !pop(a))
                    return false;
                if (a > b)
                    error(where + ": " + checks.back() + " out of range (" + std::to_string(a) + " > " +
                          std::to_string(b) + ")");
                checks.pop_back();
                st.push_back(0);
                break;
            case 1: case 2: case 13: case 14: case 23:
                if (!pop(a))
                    return false;
                if (op == 1)
                    a &= 0xFF;
                else if (op == 2)
                    a = (a >> 8) & 0xFF;
                else if (op == 13)
                    a = ~a;
                else if (op == 14 || a < 0)   // negate, or the absolute value of a negative
                    a = (int64_t)(0 - (uint64_t)a);
                st.push_back(a);
                break;
            case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 17: case 22: {
                // The left operand is pushed last: after 3 and then 10, operator 5 gives 10 - 3 =
                // 7.
                if (!pop(a) || !pop(b))   // left on top, right below it
                    return false;
                int64_t r = 0;
                switch (op) {
                // Sums, differences and products go through unsigned types, where overflow wraps;
                // on signed ones it would be undefined behaviour.
                case 4: r = (int64_t)((uint64_t)a + (uint64_t)b); break;
                case 5: r = (int64_t)((uint64_t)a - (uint64_t)b); break;
                case 6: r = (int64_t)((uint64_t)a * (uint64_t)b); break;
                case 7: case 17:
                    // Dividing the smallest 64-bit number by -1 has no representable result, so it
                    // is handled like a zero divisor.
                    if (b == 0 || (a == INT64_MIN && b == -1)) {
                        error(where + ": division by zero in a relocation");
                        r = 0;
                    } else {
                        r = op == 7 ? a / b : a % b;
                    }
                    break;
                // Masking keeps the shift count within 0 to 63, as a larger count is undefined for
                // a 64-bit value.
                case 8: r = (int64_t)((uint64_t)a << (b & 63)); break;
                case 9: case 22: r = a >> (b & 63); break;
                case 10: r = a & b; break;
                case 11: r = a | b; break;
                default: r = a ^ b; break;
                }
                st.push_back(r);
                break;
            }
            default:
                return false;
            }
        }
        // Leftover values or a check that was opened and not closed make the code malformed.
        if (st.size() != 1 || !checks.empty())
            return false;
        result = st.back();
        return true;
    }

    // Patches one record's bytes in `data`, a copy made by emit, so the object keeps its own. A
    // relocation that fails is reported and skipped, and the next ones still run.
    void relocate(size_t obj, const ObjText &t, std::vector<uint8_t> &data)
    {
        for (const ObjReloc &r : t.relocs) {
            std::string where = objs[obj].file + ": psect " + t.psect + " offset " + hex((uint64_t)t.pos + r.offset);
            // A check on its own changes no bytes. It has to be caught here, as its low four bits
            // are 0 and the width test below would refuse it.
            if (r.type == 0x30) {
                int64_t ignored;
                if (!eval(obj, r.code, ignored, where))
                    error(where + ": malformed range check");
                continue;
            }
            // Bits 4 and 5 say where the value comes from: 1 a psect's base, 2 a symbol, otherwise
            // an expression. The low four bits give the field's size, in bits when the top two
            // bits are both set and in bytes otherwise. So 0x12 is a psect base in 2 bytes, and
            // 0xED is a symbol in 13 bits, which touches 2 bytes.
            unsigned kind = (r.type >> 4) & 3;
            unsigned width, nbytes;
            if ((r.type & 0xC0) == 0xC0) {
                width = r.type & 0x0F;
                nbytes = (width + 7) / 8;
            } else {
                nbytes = r.type & 0x0F;
                width = nbytes * 8;
            }
            if (!width || nbytes > 4 || (uint64_t)r.offset + nbytes > data.size()) {
                error(where + ": bad relocation field");
                continue;
            }
            int64_t value = 0;
            if (kind == 1) {
                const Piece *p = piece(obj, r.name);
                if (!p) {
                    error(where + ": unknown psect " + r.name);
                    continue;
                }
                value = p->base;
            } else if (kind == 2) {
                if (!symbol_value(obj, r.name, value))
                    continue;
            } else if (!eval(obj, r.code, value, where)) {
                error(where + ": malformed relocation expression");
                continue;
            }
            // The field already holds an addend, lowest byte first, and the value is added to it:
            // 0x05 in the field and a base of 0x60 give 0x65.
            uint64_t field = 0;
            for (unsigned k = 0; k < nbytes; ++k)
                field |= (uint64_t)data[r.offset + k] << (8 * k);
            uint64_t mask = width >= 64 ? ~0ull : (1ull << width) - 1;
            int64_t v = (int64_t)((field & mask) + (uint64_t)value);
            // Signed and unsigned readings are both accepted. An 8-bit field takes -128 to 255: -1
            // is stored as 0xFF, and 256 is reported.
            int64_t lo = -(int64_t)(1ull << (width - 1));
            if (v < lo || v > (int64_t)mask) {
                error(where + ": value " + (v < 0 ? "-" + hex((uint64_t)-v) : hex((uint64_t)v)) +
                      " does not fit a " + std::to_string(width) + "-bit field");
                continue;
            }
            // Bits above the width belong to something else and are kept: a 13-bit field in 2
            // bytes leaves the top 3 bits as they were.
            field = (field & ~mask) | ((uint64_t)v & mask);
            for (unsigned k = 0; k < nbytes; ++k)
                data[r.offset + k] = (uint8_t)(field >> (8 * k));
        }
    }

    void emit()
    {
        // who wrote each byte: overlaid psects may write one byte twice, but
        // only with one value
        struct Writer {
            std::string psect;
            size_t object;
        };
        std::map<uint32_t, Writer> owner_code, owner_data;
        std::set<std::string> placed;
        for (const LinkedPsect &lp : out.psects)
            if (lp.placed)
                placed.insert(lp.name);
        for (size_t i = 0; i < objs.size(); ++i) {
            for (const ObjText &t : objs[i].texts) {
                const Piece *pc = piece(i, t.psect);
                if (!pc || !placed.count(t.psect))
                    continue;   // its placement failed, as reported
                std::vector<uint8_t> data = t.data;
                relocate(i, t, data);
                uint32_t space = pc->part->space;
                bool overlaid = (pc->part->flags & F_OVRLD) != 0;
                auto &image = space == SPACE_DATA ? out.data : out.code;
                auto &owner = space == SPACE_DATA ? owner_data : owner_code;
                // The piece's address is in units and the record's position in bytes, so only the
                // address is multiplied by delta.
                uint64_t at = (uint64_t)pc->base * pc->part->delta + t.pos;
                for (size_t k = 0; k < data.size(); ++k) {
                    uint64_t a = at + k;
                    if (a > 0xFFFFFFFFu)
                        break;
                    auto o = owner.find((uint32_t)a);
                    if (o != owner.end()) {
                        // An object may write a byte of its own psect again, and the later value
                        // stays. Another object may do so only in an overlaid psect and with an
                        // equal value. Anything else is an error, though the new byte is still
                        // stored.
                        bool same = o->second.psect == t.psect && (o->second.object == i || overlaid);
                        if (!same)
                            error("psect " + t.psect + " overlaps psect " + o->second.psect + " at " + hex(a));
                        else if (o->second.object != i && image[(uint32_t)a] != data[k])
                            error("overlaid psect " + t.psect + " gets two values at " + hex(a));
                    }
                    owner[(uint32_t)a] = Writer{t.psect, i};
                    image[(uint32_t)a] = data[k];
                }
            }
        }
    }

    // Symbol sizes: up to the next symbol of the same space, or the end of
    // the symbol's psect.
    void finish_symbols()
    {
        // Sorting comes first because the size search looks ahead for the next address and
        // `globals` stores indexes into this order. No symbol may be added after it, which is why
        // this step follows emit: a relocation there can still make provide append one.
        std::stable_sort(out.symbols.begin(), out.symbols.end(), [](const LinkedSymbol &a, const LinkedSymbol &b) {
            if (a.space != b.space)
                return a.space < b.space;
            if (a.value != b.value)
                return a.value < b.value;
            return a.name < b.name;
        });
        for (size_t i = 0; i < out.symbols.size(); ++i) {
            LinkedSymbol &s = out.symbols[i];
            if (s.absolute)
                continue;
            uint64_t end = s.value;
            // Finds the end of the piece that holds the symbol. The address is compared as well as
            // the name, since several pieces can share a psect name.
            for (const LinkedPsect &lp : out.psects)
                for (const Piece &pc : lp.pieces)
                    if (pc.part->name == s.psect && s.value >= pc.base &&
                        s.value <= (uint64_t)pc.base + pc.part->size / pc.part->delta)
                        end = std::max<uint64_t>(end, (uint64_t)pc.base + pc.part->size / pc.part->delta);
            for (size_t j = i + 1; j < out.symbols.size(); ++j) {
                const LinkedSymbol &n = out.symbols[j];
                if (n.space != s.space || n.absolute)
                    continue;
                // Symbols at the same address are passed over, so they all get the same size. With
                // symbols at 0x100 and 0x104 in a piece that ends at 0x110, the sizes are 4 and
                // 12.
                if (n.value > s.value) {
                    end = std::min<uint64_t>(end, n.value);
                    break;
                }
            }
            s.size = (uint32_t)(end - s.value);
        }
        for (size_t i = 0; i < out.symbols.size(); ++i)
            if (out.symbols[i].global)
                out.globals[out.symbols[i].name] = i;
    }

    void run()
    {
        // Device names are compared without regard to case. A mismatch is reported, and the link
        // still runs to collect other errors.
        for (const Object &o : objs)
            if (strcasecmp(o.machine.c_str(), dev.name.c_str()) != 0)
                error(o.file + " was assembled for " + (o.machine.empty() ? "no device" : o.machine) + ", not " +
                      dev.name);
        classes = device_classes(dev);
        // A class from the options replaces the device's ranges for that name and isn't added to
        // them.
        for (const auto &c : opts.classes)
            classes[c.first] = c.second;
        gather();
        place();
        symbols();
        emit();
        finish_symbols();
    }
};

}  // namespace

const LinkedSymbol *Linked::find(const std::string &name) const
{
    // A global wins over locals of the same name; without one, the first local in sorted order is
    // returned. The pointer refers into `symbols` and holds only while that vector is unchanged.
    auto it = globals.find(name);
    if (it != globals.end())
        return &symbols[it->second];
    for (const LinkedSymbol &s : symbols)
        if (s.name == name)
            return &s;
    return nullptr;
}

// Derives the ranges that place_by_class searches. Neighbouring banks are joined so that a psect
// may cross a bank boundary in BIGRAM or RAM, while each BANK class stays within its own range.
// Joining compares a range only with the one before it, so dev.gpr must be in address order.
std::map<std::string, std::vector<Range>> device_classes(const DeviceMem &dev)
{
    std::map<std::string, std::vector<Range>> c;
    // Needs a nonzero romsize, or the last address would wrap around; load_device refuses a device
    // without one.
    Range rom{0, dev.romsize - 1};
    for (const char *n : {"CODE", "CONST", "SMALLCONST", "MEDIUMCONST", "STRING", "STRCODE", "ENTRY"})
        c[n] = {rom};
    c["COMRAM"] = {dev.common};
    std::vector<Range> big;
    for (const Range &r : dev.gpr) {
        // The bank number is the address divided by 256: a range from 0x300 becomes BANK3.
        c["BANK" + std::to_string(r.lo >> 8)] = {r};
        if (!big.empty() && big.back().hi + 1 == r.lo)
            big.back().hi = r.hi;
        else
            big.push_back(r);
    }
    c["BIGRAM"] = big;
    // Starts from the access RAM, so with 0x00-0x5F there and banks from 0x60 to 0x1FF the class
    // is the single range 0x00-0x1FF.
    std::vector<Range> all{dev.common};
    for (const Range &r : big) {
        if (all.back().hi + 1 == r.lo)
            all.back().hi = r.hi;
        else
            all.push_back(r);
    }
    c["RAM"] = all;
    c["ABS1"] = all;
    // An absent area gets no class at all, so a psect that asks for it is told that the device has
    // no such memory.
    if (dev.cfgmem.lo <= dev.cfgmem.hi)
        c["CONFIG"] = {dev.cfgmem};
    if (dev.useridmem.lo <= dev.useridmem.hi)
        c["IDLOC"] = {dev.useridmem};
    if (dev.eeprom.lo <= dev.eeprom.hi)
        c["EEDATA"] = {dev.eeprom};
    return c;
}

// The pieces in `out` keep pointers to psects inside `objects`, so `objects` must stay alive and
// unchanged as long as those pieces are used.
bool link(const std::vector<Object> &objects, const DeviceMem &dev, const LinkOptions &opts, Linked &out,
          std::vector<std::string> &errors)
{
    // `errors` may already hold messages from earlier work, so success means that the count didn't
    // grow.
    size_t before = errors.size();
    Linker l(objects, dev, opts, out, errors);
    l.run();
    return errors.size() == before;
}

}  // namespace z18
