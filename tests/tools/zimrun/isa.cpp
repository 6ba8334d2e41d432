// Instruction tables and the decoder of the 12-bit baseline, 14-bit
// mid-range and 14-bit enhanced mid-range instruction sets.
#include "tests/tools/zimrun/isa.h"

#include <cstring>

namespace zimrun {

namespace {

// Maps mnemonics to base opcodes for the assembler, and program words back to decoded operations
// for the simulator. op_lookup finds a row by name and asks op_base for the column of the device's
// core, where -1 means the instruction does not exist there; decode picks decode12 or decode14 by
// the same core. The two directions are written separately, one as this table and one as range
// tests, so an encoding changed in one has to be changed in the other. No state is kept: the
// device passed in decides each result.
const OpInfo OPS[] = {
    {"addwf", F_FD, 0x1C0, 0x0700, 0x0700, false},
    {"andwf", F_FD, 0x140, 0x0500, 0x0500, false},
    {"comf", F_FD, 0x240, 0x0900, 0x0900, false},
    {"decf", F_FD, 0x0C0, 0x0300, 0x0300, false},
    {"decfsz", F_FD, 0x2C0, 0x0B00, 0x0B00, false},
    {"incf", F_FD, 0x280, 0x0A00, 0x0A00, false},
    {"incfsz", F_FD, 0x3C0, 0x0F00, 0x0F00, false},
    {"iorwf", F_FD, 0x100, 0x0400, 0x0400, false},
    {"movf", F_FD, 0x200, 0x0800, 0x0800, false},
    {"rlf", F_FD, 0x340, 0x0D00, 0x0D00, false},
    {"rrf", F_FD, 0x300, 0x0C00, 0x0C00, false},
    {"subwf", F_FD, 0x080, 0x0200, 0x0200, false},
    {"swapf", F_FD, 0x380, 0x0E00, 0x0E00, false},
    {"xorwf", F_FD, 0x180, 0x0600, 0x0600, false},
    {"addwfc", F_FD, -1, -1, 0x3D00, false},
    {"subwfb", F_FD, -1, -1, 0x3B00, false},
    {"lslf", F_FD, -1, -1, 0x3500, false},
    {"lsrf", F_FD, -1, -1, 0x3600, false},
    {"asrf", F_FD, -1, -1, 0x3700, false},
    {"clrf", F_F, 0x060, 0x0180, 0x0180, false},
    {"movwf", F_F, 0x020, 0x0080, 0x0080, false},
    {"bcf", F_B, 0x400, 0x1000, 0x1000, false},
    {"bsf", F_B, 0x500, 0x1400, 0x1400, false},
    {"btfsc", F_B, 0x600, 0x1800, 0x1800, false},
    {"btfss", F_B, 0x700, 0x1C00, 0x1C00, false},
    {"movlw", F_K8, 0xC00, 0x3000, 0x3000, false},
    {"retlw", F_K8, 0x800, 0x3400, 0x3400, false},
    {"iorlw", F_K8, 0xD00, 0x3800, 0x3800, false},
    {"andlw", F_K8, 0xE00, 0x3900, 0x3900, false},
    {"xorlw", F_K8, 0xF00, 0x3A00, 0x3A00, false},
    {"sublw", F_K8, -1, 0x3C00, 0x3C00, false},
    {"addlw", F_K8, -1, 0x3E00, 0x3E00, false},
    {"call", F_CALL, 0x900, 0x2000, 0x2000, false},
    {"goto", F_GOTO, 0xA00, 0x2800, 0x2800, false},
    {"nop", F_NONE, 0x000, 0x0000, 0x0000, false},
    {"clrw", F_NONE, 0x040, 0x0103, 0x0103, false},
    {"clrwdt", F_NONE, 0x004, 0x0064, 0x0064, false},
    {"sleep", F_NONE, 0x003, 0x0063, 0x0063, false},
    {"option", F_NONE, 0x002, 0x0062, 0x0062, false},
    {"return", F_NONE, 0x01E, 0x0008, 0x0008, true},
    {"retfie", F_NONE, 0x01F, 0x0009, 0x0009, true},
    {"reset", F_NONE, -1, -1, 0x0001, false},
    {"trap", F_NONE, -1, -1, 0x0001, false},
    {"brw", F_NONE, -1, -1, 0x000B, false},
    {"callw", F_NONE, -1, -1, 0x000A, false},
    {"tris", F_TRIS, 0x000, 0x0060, 0x0060, false},
    {"movlb", F_MOVLB, 0x010, -1, 0x0020, true},
    {"movlp", F_MOVLP, -1, -1, 0x3180, false},
    {"bra", F_BRA, -1, -1, 0x3200, false},
    {"addfsr", F_ADDFSR, -1, -1, 0x3100, false},
    {"moviw", F_MOVIW, -1, -1, 0x0010, false},
    {"movwi", F_MOVWI, -1, -1, 0x0018, false},
};

// Indexed by the Op value, so the order has to follow the enum in isa.h. The second pair of moviw
// and movwi belongs to the forms with a constant offset, which have operation codes of their own.
const char *const NAMES[] = {
    "illegal", "nop", "addwf", "andwf", "comf", "decf", "decfsz", "incf", "incfsz", "iorwf", "movf",
    "rlf", "rrf", "subwf", "swapf", "xorwf", "addwfc", "subwfb", "lslf", "lsrf", "asrf", "clrf", "movwf",
    "bcf", "bsf", "btfsc", "btfss", "movlw", "retlw", "iorlw", "andlw", "xorlw", "sublw", "addlw",
    "call", "goto", "clrw", "clrwdt", "sleep", "option", "return", "retfie", "reset", "brw", "callw",
    "tris", "movlb", "movlp", "bra", "addfsr", "moviw", "movwi", "moviw", "movwi", "unprogrammed",
};

// File-register operations by the opcode nibble of both cores (2 .. 15).
const uint8_t FD_BY_NIBBLE[16] = {
    X_ILLEGAL, X_ILLEGAL, X_SUBWF, X_DECF, X_IORWF, X_ANDWF, X_XORWF, X_ADDWF,
    X_MOVF, X_COMF, X_INCF, X_DECFSZ, X_RRF, X_RLF, X_SWAPF, X_INCFSZ,
};

// Sign-extends by flipping the sign bit and subtracting its weight. With 6 bits, 0x3D ^ 0x20 is
// 0x1D, and 0x1D - 0x20 gives -3. The bits of v above the field must already be masked off.
int32_t sext(uint32_t v, int bits)
{
    uint32_t m = 1u << (bits - 1);
    return (int32_t)((v ^ m) - m);
}

// Tests ranges from the top down, so each branch relies on the earlier ones having taken the
// higher words. What no branch claims keeps X_ILLEGAL, set before the first test.
Decoded decode12(uint16_t w, const Device &dev)
{
    Decoded x;
    x.op = X_ILLEGAL;
    if (w < 0x400) {
        if (w >= 0x080) {
            // The word is at least 0x080 here, so the nibble is 2 or more and the two illegal
            // entries of the table are not reached. 0x1F0 gives nibble 7, addwf, with d = 1 and f
            // = 0x10.
            x.op = FD_BY_NIBBLE[(w >> 6) & 0xF];
            x.d = (w >> 5) & 1;
            x.f = w & 0x1F;
        } else if (w >= 0x060) {
            x.op = X_CLRF;
            x.f = w & 0x1F;
        } else if (w == 0x040) {
            x.op = X_CLRW;
        } else if (w >= 0x020) {
            x.op = X_MOVWF;
            x.f = w & 0x1F;
        } else if (w == 0) {
            x.op = X_NOP;
        } else if (w == 2) {
            x.op = X_OPTION;
        } else if (w == 3) {
            x.op = X_SLEEP;
        } else if (w == 4) {
            x.op = X_CLRWDT;
        } else if (w >= 5 && w <= 7) {
            x.op = X_TRIS;
            x.f = w;
        } else if (dev.enhancedBaseline && w >= 0x010 && w <= 0x017) {
            // Reached on the enhanced baseline only; on other baseline devices the same words stay
            // illegal.
            x.op = X_MOVLB;
            x.k = w & 7;
        } else if (dev.enhancedBaseline && w == 0x01E) {
            x.op = X_RETURN;
        } else if (dev.enhancedBaseline && w == 0x01F) {
            x.op = X_RETFIE;
        }
        return x;
    }
    if (w < 0x800) {
        static const uint8_t bitops[4] = {X_BCF, X_BSF, X_BTFSC, X_BTFSS};
        x.op = bitops[(w >> 8) & 3];
        x.b = (w >> 5) & 7;
        x.f = w & 0x1F;
        return x;
    }
    x.k = w & 0xFF;
    switch (w >> 8) {
    case 0x8: x.op = X_RETLW; break;
    case 0x9: x.op = X_CALL; break;
    // goto carries nine address bits, the ninth being the low bit of the opcode nibble, hence two
    // cases: 0xBF0 is goto 0x1F0. call has only the eight bits already in k.
    case 0xA: case 0xB: x.op = X_GOTO; x.k = w & 0x1FF; break;
    case 0xC: x.op = X_MOVLW; break;
    case 0xD: x.op = X_IORLW; break;
    case 0xE: x.op = X_ANDLW; break;
    case 0xF: x.op = X_XORLW; break;
    }
    return x;
}

// Splits on the top two of the fourteen bits: file-register and control words, bit operations,
// call and goto, and last the literal group, which differs enough between the two cores to be
// decoded separately after the switch.
Decoded decode14(uint16_t w, const Device &dev)
{
    const bool enh = dev.core == Core::Enh14;
    Decoded x;
    x.op = X_ILLEGAL;
    switch (w >> 12) {
    case 0: {
        uint32_t nib = (w >> 8) & 0xF;
        if (nib >= 2) {
            x.op = FD_BY_NIBBLE[nib];
            x.d = (w >> 7) & 1;
            x.f = w & 0x7F;
        } else if (nib == 1) {
            if (w & 0x80) {
                x.op = X_CLRF;
                x.f = w & 0x7F;
            } else if (enh && dev.banks > 32 && (w & 0xC0) == 0x40) {
                // With more than 32 banks the bank number needs six bits, and movlb sits among the
                // words that otherwise mean clrw, so it is tested before that fallback. 0x0168
                // selects bank 0x28, which is 40.
                x.op = X_MOVLB;
                x.k = w & 0x3F;
            } else {
                x.op = X_CLRW;
            }
        } else if (w & 0x80) {
            x.op = X_MOVWF;
            x.f = w & 0x7F;
        } else if (w == 0 || (!enh && (w == 0x20 || w == 0x40 || w == 0x60))) {
            // The mid-range core ignores bits 5 and 6 of a nop. On the enhanced core those words
            // are not nops: 0x0020 is movlb 0 when the device has at most 32 banks.
            x.op = X_NOP;
        } else if (w == 0x0008) {
            x.op = X_RETURN;
        } else if (w == 0x0009) {
            x.op = X_RETFIE;
        } else if (w == 0x0062) {
            x.op = X_OPTION;
        } else if (w == 0x0063) {
            x.op = X_SLEEP;
        } else if (w == 0x0064) {
            x.op = X_CLRWDT;
        } else if (w >= 0x0065 && w <= 0x0067) {
            x.op = X_TRIS;
            x.f = w & 7;
        } else if (enh) {
            if (w == 0x0001) {
                x.op = X_RESET;
            } else if (w == 0x000A) {
                x.op = X_CALLW;
            } else if (w == 0x000B) {
                x.op = X_BRW;
            } else if (w >= 0x0010 && w <= 0x001F) {
                // Bit 3 tells a write from a read, bit 2 picks the FSR and the low two bits the
                // mode: 0 is ++fsr, 1 is --fsr, 2 is fsr++ and 3 is fsr--. So 0x001E is movwi
                // fsr1++.
                x.op = (w & 8) ? X_MOVWI : X_MOVIW;
                x.n = (w >> 2) & 1;
                x.b = w & 3;
            } else if (w >= 0x0020 && w <= 0x003F && dev.banks <= 32) {
                x.op = X_MOVLB;
                x.k = w & 0x1F;
            }
        }
        return x;
    }
    case 1: {
        static const uint8_t bitops[4] = {X_BCF, X_BSF, X_BTFSC, X_BTFSS};
        x.op = bitops[(w >> 10) & 3];
        x.b = (w >> 7) & 7;
        x.f = w & 0x7F;
        return x;
    }
    case 2:
        x.op = (w & 0x800) ? X_GOTO : X_CALL;
        x.k = w & 0x7FF;
        return x;
    default:
        break;
    }
    uint32_t nib = (w >> 8) & 0xF;
    x.k = w & 0xFF;
    if (!enh) {
        switch (nib) {
        // On the mid-range core the low bits of the nibble do not matter, so one instruction takes
        // several cases. The enhanced core uses those spare codes for instructions of its own,
        // which is why it has a separate switch.
        case 0: case 1: case 2: case 3: x.op = X_MOVLW; break;
        case 4: case 5: case 6: case 7: x.op = X_RETLW; break;
        case 8: x.op = X_IORLW; break;
        case 9: x.op = X_ANDLW; break;
        case 0xA: x.op = X_XORLW; break;
        case 0xC: case 0xD: x.op = X_SUBLW; break;
        case 0xE: case 0xF: x.op = X_ADDLW; break;
        }
        return x;
    }
    switch (nib) {
    case 0: x.op = X_MOVLW; break;
    case 1:
        if (w & 0x80) {
            x.op = X_MOVLP;
            x.k = w & 0x7F;
        } else {
            x.op = X_ADDFSR;
            x.n = (w >> 6) & 1;
            x.k = sext(w & 0x3F, 6);
        }
        break;
    // Bit 8 is the sign of the nine-bit offset, so both nibbles belong to bra. 0x33FF has the
    // field 0x1FF, an offset of -1.
    case 2: case 3: x.op = X_BRA; x.k = sext(w & 0x1FF, 9); break;
    case 4: x.op = X_RETLW; break;
    case 5: case 6: case 7: case 0xB: case 0xD:
        x.op = nib == 5 ? X_LSLF : nib == 6 ? X_LSRF : nib == 7 ? X_ASRF : nib == 0xB ? X_SUBWFB : X_ADDWFC;
        x.d = (w >> 7) & 1;
        x.f = w & 0x7F;
        // k was loaded with the low byte before the switch, but for these file-register operations
        // that byte is d and f, not a literal.
        x.k = 0;
        break;
    case 8: x.op = X_IORLW; break;
    case 9: x.op = X_ANDLW; break;
    case 0xA: x.op = X_XORLW; break;
    case 0xC: x.op = X_SUBLW; break;
    case 0xE: x.op = X_ADDLW; break;
    case 0xF:
        // The offset form keeps a signed six-bit displacement in k: in 0x3F7E the field 0x3E is -2
        // and bit 6 selects FSR1.
        x.op = (w & 0x80) ? X_MOVWIK : X_MOVIWK;
        x.n = (w >> 6) & 1;
        x.k = sext(w & 0x3F, 6);
        break;
    }
    return x;
}

}  // namespace

// Null has two causes, a name in no set and a name this device lacks; op_known tells them apart. A
// returned row lives in the static table, so the pointer stays valid.
const OpInfo *op_lookup(const std::string &name, const Device &dev)
{
    for (const OpInfo &op : OPS)
        if (name == op.name) {
            if (op_base(op, dev) < 0)
                return nullptr;
            return &op;
        }
    return nullptr;
}

bool op_known(const std::string &name)
{
    for (const OpInfo &op : OPS)
        if (name == op.name)
            return true;
    return false;
}

// Gives -1 for an instruction outside the device's set, which callers have to test before adding
// operand bits.
int op_base(const OpInfo &op, const Device &dev)
{
    switch (dev.core) {
    case Core::Base12:
        // return, retfie and movlb have a 12-bit code in their rows, but a plain baseline device
        // must not accept them.
        if (op.ebaseOnly && !dev.enhancedBaseline)
            return -1;
        return op.base12;
    case Core::Mid14:
        return op.mid14;
    case Core::Enh14:
        // The one opcode that depends on the bank count. It has to agree with the test in
        // decode14: movlb 40 becomes 0x0140 + 40 = 0x0168.
        if (op.fmt == F_MOVLB && dev.banks > 32)
            return 0x0140;
        return op.enh14;
    }
    return -1;
}

Decoded decode(uint16_t word, const Device &dev)
{
    return dev.core == Core::Base12 ? decode12(word, dev) : decode14(word, dev);
}

const char *op_name(uint8_t op)
{
    return op < sizeof NAMES / sizeof NAMES[0] ? NAMES[op] : "?";
}

}  // namespace zimrun
