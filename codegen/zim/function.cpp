// Function start, entry and exit of the baseline and mid-range cores: the
// trampolines, frame comment and hardware-stack directive at the start, the
// context save and restore of interrupt functions, the returns of each
// calling method, and the operand texts of registers, temporaries and frame
// offsets that go with them.
#include "codegen/zim/function.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "codegen/front/config.h"
#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "codegen/front/reader.h"
#include "codegen/front/spaces.h"
#include "codegen/front/storage.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/types.h"
#include "codegen/front/wholeprog.h"
#include "codegen/select/cgstate.h"
#include "codegen/select/fnhelpers.h"
#include "codegen/select/hooks.h"
#include "codegen/select/outbuf.h"
#include "codegen/select/predicates.h"
#include "codegen/select/regs.h"
#include "codegen/select/select.h"
#include "codegen/wholeprog/track.h"
#include "codegen/wholeprog/wholeprog_int.h"
#include "codegen/zim/banking.h"
#include "codegen/zim/escapes.h"
#include "codegen/zim/interrupts.h"
#include "codegen/zim/psect.h"
#include "codegen/zim/setup.h"
#include "codegen/zim/targetstate.h"
#include "device/chip.h"
#include "support/alert.h"
#include "support/bitset.h"
#include "support/ptrset.h"
#include "support/stringcache.h"
#include "support/vector.h"
#include "support/wexdebug.h"

// Writes the assembly text at the start and end of each function for the baseline and mid-range
// cores. startfun settles the banking state, stack report and frame bank, then calls
// emit_funcEntry; emit_funcExit later undoes what entry did. The two are joined by shared state:
// save_slot, saved_order and entry_avail are filled at entry and consumed at exit, so a function's
// exit has to follow its own entry before another function starts. The remaining functions print
// operands for registers, temporaries and slots, selecting the bank first, or work out the
// hardware stack levels and spare bytes a function needs.
uint8_t isr_readsStrings;

namespace {

// The bytes saved so far by the interrupt function being written, and what
// went to them in order (a register, or one byte of a run-time helper's
// parameter block), which the exit restores backwards.
struct saved_byte {
    uint32_t reg;           // the register, when block is null
    const symbol *block;    // a helper's parameter block
    uint32_t offset;        // the byte of that block
};
// Index of the next free save byte, counted from the end of the autos and temporaries.
// emit_funcEntry zeroes it, each slot written raises it, s_savesize records the total, and the
// restores count it down again.
uint32_t save_slot;
// W is entered here too although it takes no slot, so this list can be longer than save_slot.
std::vector<saved_byte> saved_order;
reg_set saved_regs;
// Copy of cg_availRegs taken at entry; the exit puts it back, undoing changes made while the body
// was generated. A zero copy is not restored.
reg_set entry_avail;

// Labels of the profiling hooks.
unsigned flp_labelA = 0, flp_labelB = 1;

uint32_t arch(void) { return chip_archCode(); }
bool is_emid(void) { return arch() == 16 || arch() == 32; }
bool is_baseline(void) { return arch() == 1 || arch() == 2 || arch() == 4; }
bool software_stack(void) { return (data_stack_model & (STACK_HYBRID | STACK_REENTRANT)) != 0; }
bool reentrant(const symbol *fn) { return fn && (fn->s_track & TR_REENTRANT); }
bool main_text(const symbol *fn) { return fn && (fn->s_flags & SF_MAINTEXT); }
bool variadic(const symbol *fn) { return fn && fn->s_vastart; }

// Takes a real bank number or one of the BANK_REQ_ requests, such as the bank of the current
// frame.
void select_bank(int32_t bank) { bank_selectFor(nullptr, 0, bank); }

const char *auto_area(symbol *fn)
{
    // The frame symbol may not exist yet, so it is created on demand and looked up again; an empty
    // name results if there is still none.
    symbol *area = symAutoBase(fn);
    if (!area) {
        symEnsureFrameSyms(fn);
        area = symAutoBase(fn);
    }
    return area ? symBasename(area) : "";
}

// The slot operand of a saved byte: "(area+k)", with the bank bits taken off
// when the frame lies above bank 0.
void slot_text(const char *fmt_low, const char *fmt_banked, symbol *fn, uint32_t k)
{
    // func_frameBank is set by startfun, so slots can be printed only after that. Values below 1
    // take the plain format, which has two arguments; the banked one has a third for the bank
    // address.
    const int32_t b = func_frameBank;
    if (b < 1)
        out_printf(fmt_low, auto_area(fn), int(k));
    else
        out_printf(fmt_banked, auto_area(fn), int(k), chip_bankAddr(cur_chip, uint32_t(b)));
}

bool in_set(reg_set set, uint32_t reg) { return rset_intersectsReg(set, reg); }

// The name of a saved register as the device's assembly knows it: the
// pointer register of the cores before the enhanced mid-range is one byte,
// "fsr".
const char *saved_name(uint32_t reg) { return reg == FREG_FSR0 && !is_emid() ? "fsr" : reg_rawName(reg); }

// Every tracked status and bank bit.
void forget_all(void) { track_forget(0xFFFFFFFFu); }

// The hardware-stack levels the whole program can use while main runs: the
// deepest chain of calls below main, with the interrupt functions' own chains
// on top of it. Main is never a callee, so its call depth says nothing.
int64_t main_stackEstimate(const symbol *fn)
{
    // Interrupt levels can nest, but handlers of one level do not interrupt each other, so each
    // level adds just its deepest handler. With 4 levels below main, handlers of 3 and 5 at level
    // 1 and one of 2 at level 2, the estimate is 4 + 5 + 2 = 11.
    int64_t levels = int64_t(fn->s_hwused) + fn->s_hwbelow;
    for (unsigned l = 1; l <= mach_int_numLevels(); l++) {
        int64_t deepest = 0;
        const vector *isrs = int_levelFuncs(l);
        for (uint32_t i = 0; i < vec_size(isrs); i++) {
            const auto *r = static_cast<const symbol *>(vec_get(isrs, i));
            if (r && int_isISR(r))
                deepest = std::max<int64_t>(deepest, int64_t(r->s_hwused) + r->s_hwbelow);
        }
        levels += deepest;
    }
    return levels;
}

// The jumps that take an indirect call of a function shared by several levels
// from the copy it reaches to the copy of the level that is running.
void write_trampolines(symbol *fn)
{
    // Needs an enhanced mid-range core, an address-taken function, more than one level in the mask
    // and existing copies; with any of these absent nothing is written.
    const levelmask mask = fn->s_levels;
    if (suppress_output || !is_emid() || !(fn->s_track & T_ADDR) || !int_isMultiBit(mask) ||
        !vec_size(fn->s_levelcopies))
        return;
    // Isolates the lowest set bit: 0b110 gives 0b010. The chain is written once, in front of that
    // level's copy, since its last label falls through into the function. A cur_intlevel of 0
    // counts as the main line.
    const levelmask lowest = mask & -mask;
    if (lowest != (cur_intlevel ? cur_intlevel : 1))
        return;
    const char *name = symCallName(fn);
    levelmask higher = 0;
    for (levelmask level = levelmask(1) << 15; level; level >>= 1) {
        if (!(mask & level))
            continue;
        // Each turn completes the test begun by the previous one. For mask 0b111, level 4 writes a
        // flag test; level 2 writes the goto past the jump to the level 4 copy, then its own test;
        // level 1 writes the goto past the jump to the level 2 copy and runs on into the body. The
        // goto must directly follow the flag instruction, which decides whether it is skipped.
        if (higher) {
            const char *label = sc_printf("%s$intlevel%u", name, int_levelNumber(level));
            out_printf("global %s\n", label);
            out_printf("\tgoto %s\n", label);
            out_printf("\tljmp %s%s\n", int_levelName(higher), name);
            out_printf("%s:\n", label);
        }
        if (level != lowest) {
            out_printf(";Skip over the trampoline to the duplicate function for level %u\n",
                       int_levelNumber(level));
            out_printf("\t%s\n", int_flagInstr(0, int_flagBit(level)));
            higher = level;
        }
    }
}

// Pairs the written save with an entry in saved_order; calling emit_intSave directly would leave a
// byte that the exit does not restore.
void save(uint32_t reg, symbol *fn)
{
    emit_intSave(reg, fn);
    saved_order.push_back({reg, nullptr, 0});
}

// The parameter blocks of the run-time helpers that this interrupt level and
// another level both call. A helper is never reentrant and has one block, so
// when a function that runs at several levels calls it (a reentrant one, or
// one named by in-line assembly), the handler could change operands that the
// interrupted code has stored and not yet used, or a result not yet read: the
// handler keeps those bytes in its frame and puts them back before it returns.
std::vector<std::pair<const symbol *, uint32_t>> shared_helper_blocks(const symbol *isr)
{
    std::vector<std::pair<const symbol *, uint32_t>> blocks;
    const uint32_t level = isr->s_levels ? isr->s_levels : cur_intlevel;
    for (uint32_t i = 0; i < vec_size(ext_funcs); i++) {
        const auto *h = static_cast<const symbol *>(vec_get(ext_funcs, i));
        // Keeps helpers used by this handler's level and also by some other level. With level
        // 0b010, a helper mask of 0b011 qualifies, while 0b010 alone does not, as no other level
        // can be in the middle of using the block.
        if (!h || !(h->s_flags & SF_RTHELPER) || !(h->s_levels & level) || !(h->s_levels & ~level))
            continue;
        // Two helpers may name the same block symbol; it is listed once, with the size of the
        // first helper found, so that its bytes do not take slots twice.
        const symbol *block = h->s_frame[0];
        if (block && h->s_parsize &&
            std::none_of(blocks.begin(), blocks.end(), [&](const auto &b) { return b.first == block; }))
            blocks.push_back({block, h->s_parsize});
    }
    return blocks;
}

int32_t block_bank(const symbol *block) { return block->s_space ? block->s_space->v_bank : 0; }

// The operand of one byte of a helper's block, with its bank's offset taken off.
void block_byte(const char *op, const symbol *block, uint32_t offset, const char *tail)
{
    out_printf("\t%s\t(%s+%u)", op, symBasename(block), unsigned(offset));
    emit_bankOffsetMask(block_bank(block), false);
    out_printf("%s\n", tail);
}

void save_block(const symbol *block, uint32_t size, symbol *fn)
{
    // Each byte travels through W, so W must already be preserved when this runs. The bank is
    // selected twice per byte because the block and the frame can lie in different banks.
    for (uint32_t k = 0; k < size; k++) {
        select_bank(block_bank(block));
        block_byte("movf", block, k, ",w");
        select_bank(BANK_REQ_FRAME);
        slot_text("\tmovwf\t(%s+%d)\n", "\tmovwf\t(%s+%d)^0%Xh\n", fn, fn->s_tempsize + fn->s_autosize + save_slot);
        save_slot++;
        saved_order.push_back({0, block, k});
    }
}

void restore_block(const symbol *block, uint32_t offset, symbol *fn)
{
    // save_slot points one past the last byte saved, so it is lowered before use. This finds the
    // right slot only when the bytes come back in exactly the reverse of the order they were
    // saved.
    if (save_slot)
        save_slot--;
    select_bank(BANK_REQ_FRAME);
    slot_text("\tmovf\t(%s+%d),w\n", "\tmovf\t(%s+%d)^0%Xh,w\n", fn, fn->s_tempsize + fn->s_autosize + save_slot);
    select_bank(block_bank(block));
    block_byte("movwf", block, offset, "");
}

}    // namespace

// ---- register texts ---------------------------------------------------------------------

const char *reg_rawName(uint32_t reg) { return reg <= REG_LAST && reg_table[reg].name ? reg_table[reg].name : ""; }

const char *reg_asmName(uint32_t reg)
{
    // As an operand, a pointer register stands for the byte it points to, hence the indf names;
    // saved_name gives the register itself for saving and restoring.
    switch (reg) {
    case FREG_FSR0: return is_emid() ? "indf0" : "indf";
    case FREG_FSR1: return "indf1";
    case FREG_WREG: DB_ASSERT(is_emid()); return "wreg";
    default: return reg_rawName(reg);
    }
}

int32_t btemp_bankOf(uint32_t reg)
{
    // Maps an eight-byte temporary to its first btemp: lltemp1 becomes btemp12 + 8, that is
    // btemp20. The subtraction relies on the btemp register numbers being consecutive.
    if (reg >= FREG_LLTEMP0 && reg <= FREG_LLTEMP3)
        reg = FREG_BTEMP12 + 8 * (reg - FREG_LLTEMP0);
    if (reg < FREG_BTEMP12 || reg > FREG_BTEMP43)
        return BANK_UNKNOWN;
    symbol *s = btemp_symbol(reg - FREG_BTEMP12 + 12);
    if (s && s->s_space)
        return s->s_space->v_bank;
    // With no symbol declared, a reserved temporary area still gives a known bank. A declared
    // symbol without a space yields BANK_UNKNOWN, even when the area is reserved.
    return !s && ltemp_reserved ? ltemp_bank : BANK_UNKNOWN;
}

void reg_operandText(tnode *, uint32_t reg, int)
{
    if (reg >= FREG_BTEMP12 && reg <= FREG_BTEMP43) {
        const unsigned n = reg - FREG_BTEMP12 + 12;
        symbol *s = btemp_symbol(n);
        if (s && s->s_space) {
            // The bank is selected before the operand is printed, because the 7fh mask removes the
            // bank bits and leaves the offset within the bank. Callers that have already written
            // the mnemonic rely on the same order.
            select_bank(s->s_space->v_bank);
            // Clears the unreferenced mark of the whole group of eight that holds n, not of this
            // byte alone: for n = 14, btemp12 to btemp19.
            btemp_clearUsed(n);
            out_printf("(%s&7fh)", reg_rawName(reg));
            return;
        }
        if (!s && ltemp_reserved) {
            select_bank(ltemp_bank);
            out_printf("(%s&7fh)", reg_rawName(reg));
            return;
        }
    }
    DB_ASSERT(!((reg >= FREG_LLTEMP0) && (reg <= FREG_LLTEMP3)));
    emit_regName(reg);
}

void operand_bankAddr(tnode *, uint32_t temp)
{
    // A reentrant function keeps its temporaries on the software stack, so they are reached by an
    // offset and no bank is selected for them.
    if (reentrant(cur_function)) {
        emit_tempOffset(temp);
        return;
    }
    if (arch() == 2 && func_frameBank == BANK_COMMON &&
        cur_chip->c_chip.zim1x.nrambanks > chip_bankOf(cur_chip, chip_maxCommonAddr(cur_chip)) + 1)
        select_bank(BANK_REQ_COMMONVIS);
    select_bank(BANK_REQ_FRAME);
    if (suppress_output || !cur_function)
        return;
    // temp is numbered from TEMP_BASE; the difference is the byte within the frame area.
    out_printf("(%s+%lld)", auto_area(cur_function), (long long)temp - TEMP_BASE);
    if (func_frameBank > 0)
        out_printf("^0%Xh", chip_bankAddr(cur_chip, uint32_t(func_frameBank)));
}

// ---- frame and argument helpers ------------------------------------------------------------

int frame_offset(symbol *)
{
    if (!reentrant(cur_function))
        return 0;
    // Distance from the stack pointer back to the start of the frame, hence negative. With
    // tempsize 2, autosize 5 and incstack 1 it is -8. The 16-bit cast lets incstack count below
    // zero.
    return -(int(cur_function->s_tempsize) + int(cur_function->s_autosize) + int(int16_t(incstack)));
}

int func_frameOffset(symbol *fn) { return fn ? int(int16_t(fn->s_offset)) : 0; }

void func_stackNeeds(symbol *fn)
{
    // Where interrupts are in use, one hardware level is held back for the interrupt itself; a
    // handler's own budget is not reduced. A depth of 0 stays 0 rather than wrapping.
    uint32_t depth = cur_chip ? cur_chip->c_chip.zim1x.stackdepth : 0;
    if (!int_isISR(fn) && int_getLevelMask() != 0 && depth)
        depth--;
    fn->s_extralevels = 0;
    fn->s_parsavesize = 0;
    // A function that makes no calls has no level counted for the call into a string table, so one
    // is added here.
    if ((fn->s_track & TR_STRTAB) && fn->s_calldepth == 0)
        fn->s_extralevels = 1;
    if (main_text(fn))
        return;
    if (fn->s_calldepth >= depth && (runtime_flags & 0x20))
        fn->s_track |= TR_NORETSTACK;
    // Functions in s_related share one returning method: if one of them lacks a return stack, fn
    // must do without it too. The new flag then travels back to the whole group below.
    vector *related = fn->s_related ? ptrset_toVector(fn->s_related) : nullptr;
    for (uint32_t i = 0; i < vec_size(related); i++)
        if (static_cast<symbol *>(vec_get(related, i))->s_track & TR_NORETSTACK)
            fn->s_track |= TR_NORETSTACK;
    // The return address costs either one hardware level or one byte in the parameter area. That
    // byte is the one emit_movwfSaved fills and the exit reads back.
    if (!(fn->s_track & TR_NORETSTACK))
        fn->s_extralevels++;
    else
        fn->s_parsavesize = 1;
    if (!reentrant(fn) && !(fn->s_track & TR_UNREFERENCED)) {
        if (!func_retInW(fn)) {
            int32_t in_w = 0;
            for (uint32_t i = 0; i < vec_size(fn->s_paramlist); i++) {
                auto *p = static_cast<symbol *>(vec_get(fn->s_paramlist, i));
                if (param_isInW(p, i))
                    in_w += int32_t(typeSize(p->s_type));
            }
            // d is the room already present for the result: autos, parameters, temporaries and
            // save byte, less the parameters passed in W, and it counts only with SF_PTRREACHED.
            // With 1 + 2 + 0 + 1 bytes and 1 in W, d is 3, so a four-byte result adds one byte to
            // s_parsavesize; without the flag it adds four.
            int32_t d = 0;
            if (fn->s_flags & SF_PTRREACHED)
                d = int32_t(fn->s_autosize + fn->s_parsize + fn->s_tempsize + fn->s_parsavesize) - in_w;
            // void counts one byte as a basic type, but a void function
            // returns nothing and needs no room for it.
            symbol *proto = symFuncProto(fn);
            const ctype *rt = proto && proto->s_type ? typeUnqual(proto->s_type) : nullptr;
            const bool is_void = !rt || rt == type_void || (rt->t_name && std::strcmp(rt->t_name, "v") == 0);
            const int32_t ret = is_void ? 0 : int32_t(typeSize(rt));
            if (std::max(d, 0) < ret)
                fn->s_parsavesize += uint32_t(ret - std::max(d, 0));
        }
        // The group must agree on method and sizes, as a caller that reaches one of them through a
        // pointer cannot tell which it has. The old flag is cleared first so that the copy is
        // exact in both directions.
        for (uint32_t i = 0; i < vec_size(related); i++) {
            auto *r = static_cast<symbol *>(vec_get(related, i));
            r->s_track = (r->s_track & ~uint64_t(TR_NORETSTACK)) | (fn->s_track & TR_NORETSTACK);
            r->s_parsavesize = fn->s_parsavesize;
            r->s_extralevels = fn->s_extralevels;
        }
    }
    if (related)
        vec_destroy(related);
}

void emit_addfsr1(int n)
{
    // addfsr moves the pointer by -32 to 31: a larger frame takes several.
    while (n) {
        // 70 is written as 31, 31 and 8, and -40 as -32 and -8; zero writes nothing.
        const int step = n > 31 ? 31 : n < -32 ? -32 : n;
        out_printf("\taddfsr fsr1,%d\n", step);
        n -= step;
    }
}

// ---- interrupt context ----------------------------------------------------------------------

void emit_intSave(uint32_t reg, symbol *fn)
{
    if (reg == FREG_WREG) {
        // W goes to btemp+0 rather than to a frame slot, so save_slot does not move. movwf leaves
        // STATUS unchanged, which allows W to be stored before STATUS is read.
        out_printf("\tglobal saved_w\n\tsaved_w\tset\tbtemp+0\n\tmovwf\tsaved_w\n");
        btemp_used = 1;
        return;
    }
    const bool common = chip_hasCommonRAM(cur_chip);
    if (reg == FREG_BTEMP1) {
        if (common)
            select_bank(0);
        out_printf("\tmovf\t%s,w\n", reg_rawName(reg));
        if (common)
            select_bank(BANK_REQ_FRAME);
    } else if (reg == FREG_STATUS) {
        // swapf copies STATUS into W without changing flags, where movf would alter Z. The slot
        // therefore holds the nibbles exchanged, 0x1C as 0xC1, and the restore swaps them back.
        out_printf("\tswapf\t%s,w\n", reg_rawName(reg));
    } else if (reg >= FREG_BTEMP12 && reg <= FREG_BTEMP43) {
        out_printf("\tmovf\t");
        reg_operandText(nullptr, reg, 0);
        out_printf(",w\n");
    } else {
        out_printf("\tmovf\t%s,w\n", saved_name(reg));
    }
    // Selected after the register is in W, since the source may need another bank and selecting
    // can alter the bank bits of STATUS.
    select_bank(BANK_REQ_FRAME);
    slot_text("\tmovwf\t(%s+%d)\n", "\tmovwf\t(%s+%d)^0%Xh\n", fn, fn->s_tempsize + fn->s_autosize + save_slot);
    save_slot++;
}

void emit_intRestore(uint32_t reg, symbol *fn)
{
    if (reg == FREG_WREG) {
        // Two swaps bring W back unchanged without touching the flags; a movf would spoil Z, which
        // has just been restored with STATUS. This has to be the last restore, so W has to be the
        // first save.
        out_printf("\tswapf\tsaved_w,f\n\tswapf\tsaved_w,w\n");
        return;
    }
    if (save_slot)
        save_slot--;
    const uint32_t k = fn->s_tempsize + fn->s_autosize + save_slot;
    select_bank(BANK_REQ_FRAME);
    if (reg == FREG_STATUS) {
        // The save wrote the slot without bank bits when the frame is not
        // above bank 0, so the restore reads the same operand.
        slot_text("\tswapf\t(%s+%d),w\n", "\tswapf\t(%s+%d)^0%Xh,w\n", fn, k);
        out_printf("\tmovwf\t%s\n", reg_rawName(reg));
        return;
    }
    slot_text("\tmovf\t(%s+%d),w\n", "\tmovf\t(%s+%d)^0%Xh,w\n", fn, k);
    if (reg == FREG_BTEMP1 && chip_hasCommonRAM(cur_chip))
        select_bank(0);
    if (reg >= FREG_BTEMP12 && reg <= FREG_BTEMP43) {
        out_printf("\tmovwf\t");
        reg_operandText(nullptr, reg, 0);
        out_printf("\n");
    } else {
        out_printf("\tmovwf\t%s\n", saved_name(reg));
    }
}

// W holds the return byte on entry to a function without a hardware return level. It is stored
// just past the parameters, at s_parsize in the return value's area, and emit_funcExit reads it
// from the same place.
void emit_movwfSaved(symbol *fn)
{
    symbol *ret = symRetval(fn);
    if (!ret)
        return;
    const int32_t b = ret->s_space ? ret->s_space->v_bank : BANK_COMMON;
    select_bank(b);
    if (b == BANK_COMMON)
        out_printf("movwf\t(%s+%d)\n", symBasename(ret), int(fn->s_parsize));
    else
        out_printf("movwf\t(%s+%d)^0%Xh\n", symBasename(ret), int(fn->s_parsize),
                   chip_bankAddr(cur_chip, uint32_t(b < 0 ? 0 : b)));
}

// ---- profiling ------------------------------------------------------------------------------

void emit_flpHooks(symbol *fn, bool entry)
{
    if (!funcCheckProfileStack(fn, entry))
        return;
    if (entry) {
        DB_ASSERT(chip_isEMidrange(cur_chip));
        // The called hook can change tracked state, so all but bits 12 to 19 is forgotten.
        if (is_emid())
            track_forget(~0x000FF000u);
    }
    if (suppress_output)
        return;
    if (debugflp)
        asmFileLineIfActive(cur_line, cur_file, 1);
    out_printf("asmopt push\n");
    out_printf("asmopt off\n");
    const bool main_line = cur_intlevel <= 1;
    if (main_line) {
        // btfsc skips the goto when global interrupts are already off; bit 0 of the temp is then
        // cleared. Otherwise the code at the first label turns them off and sets the bit. After
        // the call they are enabled again only if the bit is set, so a section that had them
        // disabled stays that way.
        out_printf("btfsc\tintcon, 7\n");
        out_printf("goto\tflp%u\n", flp_labelA);
        out_printf("bcf\t___flp_GIE_temp, 0\n");
        out_printf("goto\tflp%u\n", flp_labelB);
        out_printf("flp%u:\n", flp_labelA);
        out_printf("bcf\tintcon, 7\nbsf\t___flp_GIE_temp, 0\n");
        out_printf("flp%u:\n", flp_labelB);
        // The labels advance in pairs, 0 and 1, then 2 and 3, so the even and odd numbers never
        // meet.
        flp_labelA += 2;
        flp_labelB += 2;
    }
    const char *what = entry ? "entry" : "exit";
    out_printf("global ___flp_send_%s\nfcall ___flp_send_%s\n", what, what);
    if (main_line)
        out_printf("btfsc\t___flp_GIE_temp, 0\nbsf\tintcon,7\n");
    out_printf("asmopt pop\n");
    if (debugflp && !entry && fn->s_func)
        asmFileLineIfActive(fn->s_func->f_endline, cur_file, 1);
    // Messages of the entry code name the function's first statement.
    if (debugflp && entry && fn->s_func)
        for (uint32_t i = 0; i < vec_size(fn->s_func->f_trees); i++)
            if (const auto *first = static_cast<const tnode *>(vec_get(fn->s_func->f_trees, i))) {
                nodeSetLine(first);
                break;
            }
}

// ---- start, entry and exit -------------------------------------------------------------------

void startfun(symbol *fn)
{
    bank_reset();
    if (minvqm_mode || int_minvqmSeen() || (typeQualMask(fn->s_type) & QUAL_MINVQM))
        track_forget(~0xFF000u);
    DB_ASSERT(typeUnqual(fn->s_type) && typeUnqual(fn->s_type)->t_item == T_FTN);
    write_trampolines(fn);
    if (reentrant(fn)) {
        forget_all();
        out_printf("; autosize = %d, savesize = %d, parsavesize = %d, tempsize = %d parsize = %d, argsize = %d "
                   "vargsize = %d, retsize = %d argfudge = %d\n",
                   int(fn->s_autosize), int(fn->s_savesize), int(fn->s_parsavesize), int(fn->s_tempsize),
                   int(fn->s_parsize), int(fn->s_argsize), int(fn->s_vargsize), int(func_stackRetSize(fn)),
                   int(fn->s_argfudge));
        if (debug_word)
            db_printf("startfun(%s)PGC(%u): autosize = %d\n", symName(fn), unsigned(pointGraphCompleted),
                      int(fn->s_autosize));
        // Reserves the frame without the arguments, which the caller has already pushed. The exit
        // removes the frame with with_args set.
        emit_addfsr1(int(func_frameSize(fn, false)));
    } else if (globopt_level < 2 && !(data_stack_model & STACK_REENTRANT)) {
        forget_all();
    }
    out_printf(";incstack = %d\n", int(incstack));
    const int64_t depth = cur_chip->c_chip.zim1x.stackdepth;
    const int64_t calls = fn->s_calldepth;
    if (main_text(fn) && !suppress_output) {
        const int64_t estimate = std::max<int64_t>(calls, main_stackEstimate(fn));
        if (estimate > depth)
            alert_msg_once(1393, unsigned(estimate));
    }
    // With a depth of 8, a stackbase of 3 and 4 calls below, one level is free. A string-table
    // user left with exactly 0 reports 1, and a negative count is reported as 0, as the directive
    // cannot take less.
    int64_t free_levels = depth - int64_t(fn->s_stackbase) - calls;
    if (free_levels == 0 && (fn->s_track & TR_STRTAB)) {
        out_printf(";; using string table level\n");
        free_levels = 1;
    } else if (free_levels < 0) {
        out_printf(";; hardware stack exceeded\n");
        free_levels = 0;
    }
    out_printf("\tcallstack %d\n", int(free_levels));
    const bool isr = int_isISR(fn) != 0;
    if ((fn->s_flags & SF_ABSOLUTE) && !isr) {
        const char *name = symCallName(fn);
        out_printf("\tglobal %s_absaddr\n\t%s_absaddr equ 0x%llX\n", name, name, (unsigned long long)fn->s_value);
    }
    symbol *area = symAutoBase(fn);
    // Has to be set before emit_funcEntry, whose register saves print frame slots from it.
    func_frameBank = area && area->s_space ? area->s_space->v_bank : BANK_UNKNOWN;
    if ((fn->s_track & T_ADDR) && !suppress_output)
        func_addrTaken(fn);
    if (isr) {
        forget_all();
        emit_intFlagSet(fn);
    }
    // Cleared after its old value has gone into the comment above, so the body starts with nothing
    // pushed.
    incstack = 0;
    emit_funcEntry(fn, isr, 0);
}


void emit_funcEntry(symbol *fn, bool isr, int)
{
    emit_flpHooks(fn, true);
    const char *base = symBasename(fn);
    // Looks for these helpers when their level mask has more than one bit, for example 0b011.
    if ((std::strcmp(base, "___memcpyee") == 0 || std::strcmp(base, "___eecpymem") == 0) &&
        std::popcount(unsigned(fn->s_levels)) > 1)
        alert_msg_nls(1401);
    save_slot = 0;
    saved_order.clear();
    // Main is entered from the start-up code, which leaves bank 0 selected.
    if (main_text(fn))
        track_setFuncEntry(fn, BSR_BITS | 0xb00, 0);
    entry_avail = cg_availRegs;
    bitset_assign(&saved_regs, fn->s_regs);
    // Restricts the set to registers that may be allocated; a handler saves from this set, not
    // from s_regs itself.
    bitset_intersectWith(&saved_regs, cg_availRegs);
    out_printf("; Regs used in %s: %s\n", base, rset_print(saved_regs));
    if (isr) {
        if (arch() != 4) {
            for (const uint32_t *m = rclass_members(94); m && *m; m++)
                if (in_set(saved_regs, *m)) {
                    bitset_add(&saved_regs, FREG_WREG);
                    break;
                }
        }
        // The handler's entry gets a section of its own. It must be chosen before the first save
        // is written, or the saves would land in the previous section.
        psect_chooseKind(fn, arch() == 4 ? PK_INTENTRY_E : PK_INTENTRY);
        if (!suppress_output) {
            if (!summary_mode)
                psect_emit(nullptr, true);
            if (arch() == 4 || arch() == 8)
                out_direct("global interrupt_function\ninterrupt_function:\n");
        }
        bool btemp1_done = false;
        if (is_emid()) {
            out_printf("\tpagesel\t$\n");
            if (software_stack()) {
                // An enhanced mid-range core keeps its core registers in shadow registers on
                // interrupt, so just the btemp bytes are saved. This precedes loading FSR1 with
                // the interrupt stack pointer.
                for (uint32_t r = FREG_BTEMP0; r <= FREG_BTEMP43; r++)
                    if (in_set(saved_regs, r)) {
                        save(r, fn);
                        btemp1_done = btemp1_done || r == FREG_BTEMP1;
                    }
                out_printf("\tglobal ___int_sp\n\tmovlw low(___int_sp)\n\tmovwf fsr1l\n\tmovlw high(___int_sp)\n"
                           "\tmovwf fsr1h\n");
            }
        } else if (arch() == 4) {
            out_printf("\tpagesel\t$\n");
            // The hardware keeps W, STATUS, BSR and FSR, but the btemp bytes
            // are the main line's scratch too: every one the handler uses
            // goes to its frame, or the interrupted code's values change.
            for (uint32_t r = FREG_BTEMP0; r <= FREG_BTEMP43; r++)
                if (in_set(saved_regs, r)) {
                    save(r, fn);
                    btemp1_done = btemp1_done || r == FREG_BTEMP1;
                }
        } else if (arch() == 8) {
            // The order matters: every later save passes through W, and selecting a bank changes
            // STATUS. PCLATH is saved before the ljmp below, which may change it. Reversed at
            // exit, STATUS comes back just before W.
            save(FREG_WREG, fn);
            save(FREG_STATUS, fn);
            if (in_set(saved_regs, FREG_FSR0))
                save(FREG_FSR0, fn);
            save(FREG_PCLATH, fn);
        }
        // Reading strings uses btemp1 even when the register set does not show it. The flag
        // prevents a second save where the loops above have already stored it.
        if (!btemp1_done && (isr_readsStrings || in_set(saved_regs, FREG_BTEMP1)))
            save(FREG_BTEMP1, fn);
        for (const auto &[block, size] : shared_helper_blocks(fn))
            save_block(block, size, fn);
        // On cores other than 16 and 32 the entry section holds just the saves and a jump; the
        // body follows in the ordinary text section.
        if ((arch() & 0x30) == 0) {
            out_printf("\tljmp\t%s\n", symCallName(fn));
            psect_chooseKind(nullptr, PK_TEXT);
            if (!suppress_output && !summary_mode)
                psect_emit(nullptr, false);
        }
    } else if ((fn->s_track & TR_NORETSTACK) && !(fn->s_track & T_ADDR)) {
        emit_movwfSaved(fn);
    }
    if (!suppress_output) {
        const uint64_t t = fn->s_track;
        // Gives a baseline function a short entry that jumps to the body, because a baseline call
        // instruction can reach only the first half of a page. Functions returning through a
        // table, address-taken functions and main do not get one here.
        if (is_baseline() && (t & TR_ENTRYTABLE) && !(t & (TR_NORETSTACK | T_ADDR)) && !main_text(fn)) {
            psect_chooseKind(fn, PK_JMPTAB);
            if (!summary_mode)
                psect_emit(nullptr, true);
            out_direct("\tglobal\tentry_%s\n", base);
            out_direct("entry_%s:\n", base);
            out_direct("\tljmp\t%s\n\n", base);
            psect_chooseKind(fn, PK_TEXT);
            if (!summary_mode)
                psect_emit(nullptr, false);
        }
        if ((t & TR_NORETSTACK) && (t & T_ADDR))
            alert_msg_once(1397, symName(fn));
    }
    fn->s_savesize = save_slot;
    // An enhanced mid-range handler stays in its entry section, since no jump was written and its
    // body must follow the saves directly.
    if (!(isr && is_emid()))
        psect_chooseKind(fn, PK_TEXT);
    // Compares FSR1 with each limit, high byte first; skipnz lets the low bytes decide only when
    // the high bytes are equal, and movlw leaves the flags alone. A clear carry against ___stacklo
    // means the pointer is below it, a set carry against ___stackhi that it has reached it; both
    // trap. W is kept on the stack meanwhile.
    if (stack_check && reentrant(fn) && !main_text(fn))
        out_printf(";check for stack under/overflow\n\tglobal ___stacklo, ___stackhi\n\tpushw\n;underflow\n"
                   "\tmovlw high(___stacklo)\n\tsubwf fsr1h,w\n\tmovlw low(___stacklo)\n\tskipnz\n"
                   "\tsubwf fsr1l,w\n\tbtfss 3,0\n\ttrap\n;overflow\n\tmovlw high(___stackhi)\n"
                   "\tsubwf fsr1h,w\n\tmovlw low(___stackhi)\n\tskipnz\n\tsubwf fsr1l,w\n\tbtfsc 3,0\n"
                   "\ttrap\n\tpopw\n");
}

void emit_funcExit(symbol *fn)
{
    if (entry_avail)
        cg_availRegs = entry_avail;
    if (int_isISR(fn)) {
        if (!is_emid())
            psect_chooseKind(fn, PK_TEXT);
        // Exactly the reverse of the saves, so that every byte comes back
        // from the slot it went to.
        for (auto it = saved_order.rbegin(); it != saved_order.rend(); ++it)
            if (it->block)
                restore_block(it->block, it->offset, fn);
            else
                emit_intRestore(it->reg, fn);
        saved_order.clear();
        emit_flpHooks(fn, false);
        emit_intFlagClear(fn);
        out_printf("\tretfie\n");
    } else {
        psect_chooseKind(fn, PK_TEXT);
        if (reentrant(fn)) {
            out_printf("; %s: autosize = %d, savesize = %d, parsavesize = %d, tempsize = %d parsize = %d, "
                       "argsize = %d, vargsize = %d\n",
                       symBasename(fn), int(fn->s_autosize), int(fn->s_savesize), int(fn->s_parsavesize),
                       int(fn->s_tempsize), int(fn->s_parsize), int(fn->s_argsize), int(fn->s_vargsize));
            // Must come before the return and remove the arguments too where func_frameSize counts
            // them, so the caller finds the pointer as it was before pushing.
            emit_addfsr1(-int(func_frameSize(fn, true)));
            // The size of the variable arguments is not known here, so it is popped into W and
            // subtracted from the 16-bit pointer. movlw keeps the carry, which lets subwfb take
            // the borrow from the low byte.
            if (variadic(fn) && func_stackRetSize(fn) == 0)
                out_printf("\tpopw\n\tsubwf fsr1l,f\n\tmovlw 0\n\tsubwfb fsr1h,f\n");
        }
        emit_flpHooks(fn, false);
        if (main_text(fn)) {
            // Main has no caller to return to, so leaving it jumps back to the start-up code.
            out_printf("\tglobal\tstart\n\tljmp\tstart\n");
        } else if (fn->s_track & TR_NORETSTACK) {
            symbol *ret = symRetval(fn);
            const int32_t b = ret && ret->s_space ? ret->s_space->v_bank : BANK_COMMON;
            select_bank(b);
            // Address-taken functions and the baseline cores use the common jump table; other
            // functions have a table with their own name added.
            const char *table = psectMapName("jmp_tab");
            if (!(fn->s_track & T_ADDR) && !is_baseline())
                table = sc_printf("%s_%s", table, symBasename(fn));
            // The high part of the table's address is set before the return byte is loaded, as the
            // form for core 8 uses W to do it.
            if (is_emid())
                out_printf("\tmovlp\thigh __p%s\n", table);
            else if (arch() == 8)
                out_printf("\tmovlw\thigh __p%s\n\tmovwf pclath\n", table);
            else
                out_printf("\tpagesel\t__p%s\n", table);
            const char *name = ret ? symBasename(ret) : "";
            if (b == BANK_COMMON)
                out_printf("\tmovf\t(%s+%d),w\n", name, int(fn->s_parsize));
            else
                out_printf("\tmovf\t(%s+%d)^0%Xh,w\n", name, int(fn->s_parsize),
                           chip_bankAddr(cur_chip, uint32_t(b < 0 ? 0 : b)));
            // Writing the low program counter byte performs the jump into the table, so this must
            // be the last instruction of the sequence.
            out_printf("\tmovwf\t%s\n", reg_rawName(FREG_PC));
        } else if (arch() == 1 || arch() == 2) {
            // These cores have no plain return: retlw loads W as it returns, so W is added to the
            // registers this function changes.
            bitset_add(&fn->s_regs, FREG_WREG);
            out_printf("\tretlw 0\n");
        } else {
            out_printf("\treturn\n");
        }
        mainexit_flag = 0;
    }
    out_printf("\tcallstack 0\n");
    psect_endFunction();
}
