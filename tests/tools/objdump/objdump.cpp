// wex-objdump: prints every record of an aszim18 object file (or relocatable
// listing) in a readable form, one record per line, with relocation entries
// and expression byte code decoded. A test tool: the golden dumps of the
// object-file tests are its output.
//
//   wex-objdump FILE      exit 0; 1 when the file cannot be read or a record
//                         is malformed (reported on the last line)
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/tools/zim18run/objbytes.h"

namespace {

using reader = z18::byte_cursor;

// Returns the text in double quotes with control bytes, bytes from 0x7F up, quotes and backslashes
// written as \xNN, so a name holding a newline cannot break the line layout. A tab becomes \x09.
std::string q(const std::string &s)
{
    std::string out = "\"";
    // Iterating as unsigned char keeps bytes from 0x80 up positive; as negative values they would
    // be widened to more than two hex digits.
    for (unsigned char c : s) {
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

std::string hex(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", v);
    return buf;
}

// Decodes byte code up to a 0 byte (consumed) or, for a range check, up to
// the closing 18. Returns the tokens separated by blanks.
std::string bytecode(reader &r, bool range_check)
{
    // The loop ends in one of three ways: the terminating 0, the closing 18 of a range check, or a
    // failed read. In the last case r.bad stays set and dump_record marks the record as short.
    std::string out;
    // Counts the checks (19) still open; it only decides the end when range_check is set.
    int depth = 0;
    while (!r.bad) {
        uint32_t op = r.u8();
        if (r.bad)
            break;
        // Inside a range check a 0 is no terminator and is printed as op0.
        if (op == 0 && !range_check)
            break;
        if (!out.empty())
            out += ' ';
        // Each operand has to be consumed here, because the next opcode is read straight after it.
        // An opcode without a case is shown by number and consumes nothing more.
        switch (op) {
        case 3: out += "const:" + hex(r.u32()); break;
        case 16: out += "psect:" + q(r.str()); break;
        case 32: out += "sym:" + q(r.str()); break;
        case 144: out += "segpsect:" + q(r.str()); break;
        case 160: out += "segsym:" + q(r.str()); break;
        case 20: out += "defined:" + q(r.str()); break;
        case 19: out += "check:" + q(r.str()); ++depth; break;
        case 18: out += "endcheck"; break;
        default: out += "op" + std::to_string(op); break;
        }
        // Checks can nest: 19 19 18 18 takes depth through 1, 2, 1, 0 and stops at the second 18.
        // An 18 with no open check gives -1 and stops as well.
        if (op == 18 && range_check && --depth <= 0)
            break;
    }
    return out;
}

// The table is indexed by the record type, so the order of its entries matters and must agree with
// the cases in dump_record. Types past the end give "?".
const char *type_name(uint32_t t)
{
    static const char *const names[] = {"?", "TEXT", "PSECT", "RELOC", "SYM", "START", "END", "IDENT", "XPSECT",
                                        "SEGMENT", "XSYM", "SIGNAT", "FNINFO", "FNCONF", "SEGSTART", "PSECTLIM",
                                        "LISTRELOC", "LR_TEXT", "LR_RELOC", "COND_EXPR", "DABS", "Unknown",
                                        "FNALIGN", "PSECTBOUND", "RECRANGE"};
    return t < sizeof names / sizeof names[0] ? names[t] : "?";
}

// Consumes the whole rest of the record as two-digit hex, so it can only come last in a record's
// decoding; nothing is left for the extra= output afterwards.
std::string bytes(reader &r)
{
    std::string out;
    while (r.more()) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%02x", r.u8());
        if (!out.empty())
            out += ' ';
        out += buf;
    }
    return out;
}

// Prints one record from a reader that covers just its payload. Fields are read into locals first
// wherever more than one read is needed, because the evaluation order of printf arguments is
// unspecified; at most one read stays inside a call.
void dump_record(uint32_t type, reader &r)
{
    std::printf("%s", type_name(type));
    switch (type) {
    case 7: {
        std::string order;
        for (int i = 0; i < 6; ++i)
            order += std::to_string(r.u8());
        std::string name = r.str();
        uint32_t a = r.u8(), b = r.u8();
        std::printf(" order=%s machine=%s %u %u", order.c_str(), q(name).c_str(), a, b);
        break;
    }
    case 2: {
        uint32_t flags = r.u16();
        std::printf(" flags=0x%04x name=%s", flags, q(r.str()).c_str());
        break;
    }
    case 8: {
        // Reads in record order: z1 lies between reloc and space, and z2 follows delta, though the
        // output shows both together as zero=.
        uint32_t size = r.u32(), reloc = r.u16(), z1 = r.u16(), space = r.u8(), delta = r.u8(), z2 = r.u16();
        std::string name = r.str(), cls = r.str(), with = r.str();
        std::printf(" size=%s reloc=%u space=%u delta=%u zero=%u,%u name=%s class=%s with=%s", hex(size).c_str(),
                    reloc, space, delta, z1, z2, q(name).c_str(), q(cls).c_str(), q(with).c_str());
        break;
    }
    case 15: {
        uint32_t limit = r.u16();
        // Counts how many of the fourteen bytes are not zero, so 0 is printed when all of them are
        // clear.
        uint32_t nonzero = 0;
        for (int i = 0; i < 14; ++i)
            nonzero += r.u8() != 0;
        std::printf(" limit=%s zero-bytes-wrong=%u name=%s", hex(limit).c_str(), nonzero, q(r.str()).c_str());
        break;
    }
    case 23: {
        uint32_t off = r.u8(), flags = r.u16(), low = r.u32(), size = r.u32(), space = r.u8(), delta = r.u8();
        std::string name = r.str(), cls = r.str();
        std::printf(" nameoff=%u flags=0x%04x low=%s size=%s space=%u delta=%u name=%s class=%s", off, flags,
                    hex(low).c_str(), hex(size).c_str(), space, delta, q(name).c_str(), q(cls).c_str());
        break;
    }
    case 1: {
        uint32_t pos = r.u32();
        std::string name = r.str();
        // No length is stored for the data: it is whatever follows the name up to the end of the
        // record.
        std::string data = bytes(r);
        std::printf(" pos=%s psect=%s data=[%s]", hex(pos).c_str(), q(name).c_str(), data.c_str());
        break;
    }
    case 3:
        // Entries repeat until the payload is used up; testing r.bad as well ends the loop at an
        // entry that is cut short.
        while (r.more() && !r.bad) {
            uint32_t off = r.u16(), t = r.u8();
            std::printf("\n  at=%u type=0x%02x ", off, t);
            // Bits 4 and 5 choose the kind: 0x12 gives 1, a psect, while 0x02 gives 0, a symbol.
            // 0x30 also has kind 3, so it must be tested before the general complex case.
            uint32_t kind = (t >> 4) & 3;
            if (t == 0x30)
                std::printf("range %s", bytecode(r, true).c_str());
            else if (kind == 3)
                std::printf("complex %s", bytecode(r, false).c_str());
            else
                std::printf("%s %s", kind == 1 ? "psect" : "sym", q(r.str()).c_str());
        }
        break;
    case 4:
        while (r.more() && !r.bad) {
            uint32_t value = r.u32(), flags = r.u16();
            std::string base = r.str(), name = r.str();
            std::printf("\n  value=%s flags=%u base=%s name=%s", hex(value).c_str(), flags, q(base).c_str(),
                        q(name).c_str());
        }
        break;
    case 5: {
        uint32_t off = r.u32();
        std::printf(" offset=%s psect=%s", hex(off).c_str(), q(r.str()).c_str());
        break;
    }
    case 6: std::printf(" %s", bytes(r).c_str()); break;
    case 11: {
        uint32_t sig = r.u16();
        std::printf(" signature=%u name=%s", sig, q(r.str()).c_str());
        break;
    }
    case 12:
        while (r.more() && !r.bad) {
            uint32_t kind = r.u8();
            std::string fn = r.str();
            std::printf("\n  kind=%u fn=%s", kind, q(fn).c_str());
            // What follows the name depends on the kind: a second name, a 16-bit signature, two
            // 32-bit sizes or nothing. Consuming the wrong amount would misplace the start of each
            // later entry.
            if (kind == 1 || kind == 2 || kind == 9)
                std::printf(" other=%s", q(r.str()).c_str());
            else if (kind == 3)
                std::printf(" signature=%u", r.u16());
            else if (kind == 5) {
                uint32_t a = r.u32();
                std::printf(" sizes=%u,%u", a, r.u32());
            }
        }
        break;
    case 13: {
        std::string a = r.str(), b = r.str(), c = r.str();
        std::printf(" %s %s %s size=%u", q(a).c_str(), q(b).c_str(), q(c).c_str(), r.u16());
        break;
    }
    case 16: {
        std::string a = r.str();
        std::printf(" rlf=%s list=%s", q(a).c_str(), q(r.str()).c_str());
        break;
    }
    case 17: {
        // The text has no terminator of its own and takes the whole remainder. Moving r.p to the
        // end by hand marks it as consumed, or it would be printed again as extra.
        std::string s(r.p, r.end);
        r.p = r.end;
        std::printf(" %s", q(s).c_str());
        break;
    }
    case 18: {
        uint32_t base = r.u32(), zero = r.u8(), size = r.u8(), digits = r.u8();
        std::printf(" base=%s zero=%u size='%c' digits=%u code=%s", hex(base).c_str(), zero, (char)size, digits,
                    bytecode(r, false).c_str());
        break;
    }
    case 19: std::printf(" %s", bytecode(r, false).c_str()); break;
    case 20:
        while (r.more() && !r.bad) {
            uint32_t space = r.u8(), addr = r.u32(), size = r.u32();
            std::printf("\n  space=%u address=%s size=%s name=%s", space, hex(addr).c_str(), hex(size).c_str(),
                        q(r.str()).c_str());
        }
        break;
    case 22: {
        uint32_t group = r.u16();
        std::printf(" group=%u", group);
        while (r.more() && !r.bad)
            std::printf(" %s", q(r.str()).c_str());
        break;
    }
    // Also reached by types that have a name but no decoding here, such as 9 (SEGMENT); the number
    // and raw bytes are shown instead.
    default: std::printf(" type=%u [%s]", type, bytes(r).c_str()); break;
    }
    // Fields already printed from a short record stay on the line in front of this marker.
    // Leftover bytes are only shown and, unlike a short record, do not make main fail.
    if (r.bad)
        std::printf(" <short record>");
    else if (r.more())
        std::printf(" extra=[%s]", bytes(r).c_str());
    std::printf("\n");
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: wex-objdump FILE\n");
        return 2;
    }
    FILE *f = std::fopen(argv[1], "rb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<uint8_t> all;
    // An int, so that a 0xFF byte stays distinct from EOF.
    int c;
    while ((c = std::fgetc(f)) != EOF)
        all.push_back((uint8_t)c);
    std::fclose(f);
    size_t pos = 0;
    while (pos < all.size()) {
        if (all.size() - pos < 3) {
            std::printf("<truncated record header>\n");
            return 1;
        }
        // The header is a 16-bit length, low byte first, then the type. The length leaves out
        // these three bytes: 05 00 01 announces five payload bytes of type 1, and the next header
        // is eight bytes on.
        uint32_t len = all[pos] | (all[pos + 1] << 8);
        uint32_t type = all[pos + 2];
        // The subtraction cannot wrap, since the check above guarantees at least three bytes from
        // pos.
        if (len > 509 || all.size() - pos - 3 < len) {
            std::printf("<bad record length %u>\n", len);
            return 1;
        }
        reader r{all.data() + pos + 3, all.data() + pos + 3 + len};
        std::printf("[%u] ", len);
        dump_record(type, r);
        // Stops after the malformed record, which keeps its report on the last line of output.
        if (r.bad)
            return 1;
        pos += 3 + len;
    }
    return 0;
}
