// Reader of aszim18 relocatable objects.
#include "tests/tools/zim18run/objread.h"
#include "tests/tools/zim18run/objbytes.h"

#include <cstdio>

namespace z18 {

namespace {

// Reads an object file into memory and walks it record by record, filling an Object with psects,
// texts with their relocations, symbols and absolute data entries. read_object loads the bytes and
// parse_object interprets them, giving each record a cursor bounded by its own length. Order
// counts: IDENT comes first, a PSECT record precedes the records that refer to it, relocations
// follow their TEXT, and END closes the file. On failure the Object may be partly filled.
enum : uint8_t {
    R_TEXT = 1, R_PSECT = 2, R_RELOC = 3, R_SYM = 4, R_START = 5, R_END = 6, R_IDENT = 7, R_XPSECT = 8,
    R_PSECTLIM = 15, R_DABS = 20, R_PSECTBOUND = 23,
};

using cursor = byte_cursor;

// Copies one expression's byte code: up to a 0 opcode (consumed, not kept),
// or for a range check up to its closing 18 (kept).
bool take_code(cursor &c, bool range_check, std::vector<uint8_t> &out)
{
    // Counts open 19s, each of which an 18 closes: in a range check 19 19 18 18 the depth goes 1,
    // 2, 1, 0 and the copy ends at the last 18.
    int depth = 0;
    while (!c.bad) {
        uint32_t op = c.u8();
        if (c.bad)
            return false;
        // In a range check a 0 does not end the code; it is kept like other opcodes.
        if (op == 0 && !range_check)
            return true;
        out.push_back((uint8_t)op);
        switch (op) {
        // Operands are copied along with their opcode, or their bytes would be taken for opcodes:
        // a 0 inside this four-byte number would end the expression early.
        case 3:
            for (int i = 0; i < 4; ++i)
                out.push_back((uint8_t)c.u8());
            break;
        case 16: case 32: case 144: case 160: case 20: case 19: {
            std::string s = c.str();
            out.insert(out.end(), s.begin(), s.end());
            out.push_back(0);
            if (op == 19)
                ++depth;
            break;
        }
        case 18:
            if (range_check && --depth <= 0)
                return !c.bad;
            break;
        default:
            break;
        }
    }
    return false;
}

}  // namespace

// Gives the first match or null. The pointer leads into `psects`, so adding a psect can invalidate
// it.
ObjPsect *Object::psect(const std::string &name)
{
    for (ObjPsect &p : psects)
        if (p.name == name)
            return &p;
    return nullptr;
}

bool parse_object(const std::vector<uint8_t> &bytes, Object &out, std::string &error)
{
    size_t pos = 0;
    bool first = true, ended = false;
    ObjText *last_text = nullptr;
    // `pos` stays at the record's header while the record is parsed, so messages give where the
    // record starts, not the byte that failed.
    auto fail = [&](const char *what) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "%s: %s at byte %zu", out.file.c_str(), what, pos);
        error = buf;
        return false;
    };
    while (pos < bytes.size()) {
        if (ended)
            return fail("data after the END record");
        if (bytes.size() - pos < 3)
            return fail("truncated record header");
        // The header is a little-endian length, not counting the header itself, and a type: 05 00
        // 01 is a TEXT record with 5 bytes of content, and the next record starts 8 bytes on.
        uint32_t len = bytes[pos] | (bytes[pos + 1] << 8);
        uint32_t type = bytes[pos + 2];
        if (len > 509 || bytes.size() - pos - 3 < len)
            return fail("bad record length");
        cursor c{bytes.data() + pos + 3, bytes.data() + pos + 3 + len};
        if (first && type != R_IDENT)
            return fail("the first record is not IDENT");
        first = false;
        switch (type) {
        case R_IDENT:
            for (int i = 0; i < 6; ++i)
                c.u8();
            out.machine = c.str();
            c.u8();
            c.u8();
            break;
        case R_PSECT: {
            uint32_t flags = c.u16();
            std::string name = c.str();
            ObjPsect *p = out.psect(name);
            // A repeated PSECT record updates the flags of the existing entry, so names stay
            // unique in the list.
            if (!p) {
                out.psects.emplace_back();
                p = &out.psects.back();
                p->name = name;
            }
            p->flags = (uint16_t)flags;
            break;
        }
        case R_XPSECT: {
            uint32_t size = c.u32(), reloc = c.u16();
            c.u16();
            uint32_t space = c.u8(), delta = c.u8();
            c.u16();
            std::string name = c.str(), cls = c.str(), with = c.str();
            ObjPsect *p = out.psect(name);
            if (!p)
                return fail("XPSECT of a psect without PSECT record");
            p->declared_size = size;
            p->reloc = reloc;
            p->space = space;
            // A delta of 0 is stored as 1, the same value LinkedPsect starts with.
            p->delta = delta ? delta : 1;
            p->cls = cls;
            p->with = with;
            break;
        }
        case R_PSECTLIM: {
            uint32_t limit = c.u16();
            for (int i = 0; i < 14; ++i)
                c.u8();
            ObjPsect *p = out.psect(c.str());
            if (!p)
                return fail("PSECTLIM of a psect without PSECT record");
            p->limit = limit;
            break;
        }
        case R_PSECTBOUND: {
            c.u8();
            c.u16();
            uint32_t low = c.u32(), size = c.u32();
            c.u8();
            c.u8();
            ObjPsect *p = out.psect(c.str());
            c.str();
            if (!p)
                return fail("PSECTBOUND of a psect without PSECT record");
            p->has_bound = true;
            p->low = low;
            // The size only grows, here and for TEXT, so the result is the largest extent seen
            // whatever the order of the records.
            if (size > p->size)
                p->size = size;
            break;
        }
        case R_TEXT: {
            ObjText t;
            t.pos = c.u32();
            t.psect = c.str();
            while (c.more())
                t.data.push_back((uint8_t)c.u8());
            // Leaves the switch so that the check after it reports a short record, rather than a
            // psect lookup with a cut-off name.
            if (c.bad)
                break;
            ObjPsect *p = out.psect(t.psect);
            if (!p)
                return fail("TEXT of a psect without PSECT record");
            // Summed in 64 bits: position 0xFFFFFFFE with 4 bytes would wrap to 2 in 32 bits and
            // pass the check.
            uint64_t end = (uint64_t)t.pos + t.data.size();
            if (end > 0xFFFFFFFFu)
                return fail("TEXT beyond 4 GB");
            if (end > p->size)
                p->size = (uint32_t)end;
            // A TEXT without data has already extended the psect up to its position, but leaves no
            // text that a RELOC could apply to.
            if (t.data.empty()) {
                last_text = nullptr;
                break;
            }
            out.texts.push_back(std::move(t));
            last_text = &out.texts.back();
            break;
        }
        case R_RELOC:
            if (!last_text)
                return fail("RELOC without a TEXT record before it");
            while (c.more() && !c.bad) {
                ObjReloc r;
                r.offset = c.u16();
                r.type = (uint8_t)c.u8();
                // Bits 4 and 5 choose the form: 0x12 gives 1 and a name follows, 0x31 gives 3 and
                // an expression follows, 0x02 gives 0 and is refused. Exactly 0x30 is tested
                // first, as it would also give 3.
                uint32_t kind = (r.type >> 4) & 3;
                if (r.type == 0x30) {
                    if (!take_code(c, true, r.code))
                        return fail("malformed range check");
                } else if (kind == 3) {
                    if (!take_code(c, false, r.code))
                        return fail("malformed relocation expression");
                } else if (kind == 1 || kind == 2) {
                    r.name = c.str();
                } else {
                    return fail("bad relocation type");
                }
                last_text->relocs.push_back(std::move(r));
            }
            break;
        case R_SYM:
            while (c.more() && !c.bad) {
                ObjSym s;
                s.value = c.u32();
                s.flags = (uint16_t)c.u16();
                s.base = c.str();
                s.name = c.str();
                out.syms.push_back(std::move(s));
            }
            break;
        case R_DABS:
            while (c.more() && !c.bad) {
                ObjDabs d;
                d.space = c.u8();
                d.address = c.u32();
                d.size = c.u32();
                d.name = c.str();
                out.dabs.push_back(std::move(d));
            }
            break;
        case R_END:
            ended = true;
            break;
        default:
            // START, signatures, function information, listings and the
            // rest carry nothing the link needs
            c.p = c.end;
            break;
        }
        if (c.bad)
            return fail("short record");
        // SYM records may stand between a TEXT and its RELOC, and several RELOC records may follow
        // one TEXT.
        if (type != R_RELOC && type != R_TEXT && type != R_SYM)
            last_text = nullptr;   // a RELOC belongs to the TEXT just before it
        // Steps by the stated length, not by the cursor, so content bytes that a case left unread
        // are skipped.
        pos += 3 + len;
    }
    if (first)
        return fail("empty file");
    if (!ended)
        return fail("no END record");
    return true;
}

bool read_object(const std::string &path, Object &out, std::string &error)
{
    // Set before parsing because parse_object's messages take the file name from here.
    out.file = path;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = path + ": cannot open";
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    // fread returns 0 both at the end of the file and on an error; only ferror tells a complete
    // file from a cut-off one.
    bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok) {
        error = path + ": read error";
        return false;
    }
    return parse_object(bytes, out, error);
}

}  // namespace z18
