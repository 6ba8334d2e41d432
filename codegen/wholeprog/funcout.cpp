// Function output: a function's blocks become code, in three modes (real
// output, a tracking round, a dry run) that run the same code so that the
// tracked bits and the size counters see what the real output will hold.
// Also the register transitions in front of each statement, the substitution
// of a known constant for a variable, and the straight-line scan at the start
// of main that decides which variables the start-up code need not clear.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "codegen/front/build.h"
#include "codegen/front/datalists.h"
#include "codegen/front/inlasm.h"
#include "codegen/front/main.h"
#include "codegen/front/optimise.h"
#include "codegen/front/passes.h"
#include "codegen/front/pointgraph.h"
#include "codegen/front/reader.h"
#include "codegen/front/storage.h"
#include "codegen/front/sym.h"
#include "codegen/front/tree.h"
#include "codegen/front/treepoint.h"
#include "codegen/front/types.h"
#include "codegen/front/wholeprog.h"
#include "codegen/select/cgstate.h"
#include "codegen/select/outbuf.h"
#include "codegen/select/regs.h"
#include "codegen/select/select.h"
#include "codegen/wholeprog/blocks.h"
#include "codegen/wholeprog/reports.h"
#include "codegen/zim/function.h"
#include "codegen/wholeprog/wholeprog_int.h"
#include "support/bitset.h"
#include "support/hash.h"
#include "support/ptrset.h"
#include "support/stringcache.h"
#include "support/vector.h"
#include "support/wexdebug.h"

// Turns a function's blocks into statements for the code selector and keeps the register and
// known-bit bookkeeping around them in step. outputFunction walks the blocks in order;
// regVarTransitions runs before a statement and release_after behind it, both working on
// free_regs, which sync_avail hands to the selector. As a block ends, block_tracking_end stores
// masks of what it wrote and left alone, and track_function joins these along the predecessors and
// repeats the output until the states settle. The real output through funcEmitCode belongs after
// those rounds, since it clears register assignments and rewrites branch labels. The tree code,
// repl and scan, works on statement trees instead and shares only the symbols and data lists with
// the output.
uint8_t wp_coverage;

namespace {
// Registers free at the current point of the block being output. Changes reach the selector only
// through sync_avail.
reg_set free_regs;

// True if the symbol's name occurs in the table of names used by assembler code. Without a table,
// or for a null symbol, the answer is false.
bool asm_named(const symbol *s) { return asmref_tab && s && hash_haskey(asmref_tab, symCallName(s)); }

void take_reg(uint32_t r) { bitset_remove(&free_regs, r); }
void give_reg(uint32_t r)
{
    // Register 0 stands for no register, so it must not enter the free set.
    if (r)
        bitset_add(&free_regs, r);
}

// Interns the current free set for the selector. It has to run after the last take_reg or give_reg
// and before code is generated, or the selector would choose from an outdated set.
void sync_avail()
{
    cg_availRegs = rset_intern(free_regs);
}

void generate(tnode *t)
{
    sync_avail();
    gen_statement(t);
}

uint32_t label_of(const tnode *c) { return c && c->t_op == CONST ? uint32_t(c->t_val) : 0; }

// Replaces the label number in the constant by the label of the block that blockOfLabel finds for
// it. A node that is not a constant, or a label without a block, is left as it is.
void retarget(funcrec *fr, tnode *label_const)
{
    if (!label_const || label_const->t_op != CONST)
        return;
    if (bblock *b = blockOfLabel(fr, label_of(label_const)))
        label_const->t_val = b->b_label;
}

void retarget_switch(funcrec *fr, tnode *sw)
{
    forEachSwitchTarget(sw, [fr](tnode *t) { retarget(fr, t); });
}

void cov_label(const char *label)
{
    if (label && !suppress_output)
        out_printf("global %s\n%s:\n", label, label);
}

// Ends a block: what its code wrote with a known value and left alone.
void block_tracking_end(bblock *b)
{
    // Both masks come from track_changed, so they cannot overlap. A bit that was changed but has
    // no known value is in neither and becomes unknown at the exit.
    b->written = {track_bits.known & track_changed, track_bits.value};
    b->unchanged = ~track_changed;
    // Example: entry known 0x3 with value 0x1, and the block sets bit 1 to a known 1. Then
    // written.known is 0x2, kept is 0x1 and taken is 0x2, so the exit knows 0x3 with value 0x3.
    const uint64_t kept = b->entry.known & b->unchanged;
    const uint64_t taken = b->written.known & ~kept;
    const track_state exit{kept | b->written.known, (b->entry.value & ~taken) | (b->written.value & taken)};
    if (!(exit == b->exit))
        b->exit = exit;
}

// Runs after statement j and gives back the registers of variables whose v_last has been reached.
// The variable must lose TR_INREG before its store is generated, because the tree would otherwise
// name the register and not the memory.
void release_after(bblock *b, int j, int mode)
{
    for (varrec *r : b->vars) {
        if (!r->v_reg || r->v_last > j)
            continue;
        symbol *v = r->v_sym;
        const uint32_t reg = r->v_reg;
        v->s_track &= ~uint64_t(TR_INREG);
        if (!(r->v_exit & VX_STORE)) {
            // A variable that is neither stored nor dead at the exit keeps its register taken,
            // since its value is carried out of the block there.
            if (r->v_exit & VX_DEADEXIT)
                give_reg(reg);
        } else {
            // regVarTransitions may have stored the value already, ahead of a branch. VX_STORED
            // reports that once and is cleared here, so that the next run over the block starts
            // fresh.
            if (!(r->v_exit & VX_STORED))
                generate(symStoreTree(v, reg));
            r->v_exit &= ~uint32_t(VX_STORED);
            give_reg(reg);
        }
        // Only the real output forgets the assignment. The earlier modes run over the same records
        // and must leave them for it.
        if (mode == OUT_REAL)
            r->v_reg = 0;
        if (sdb_on)
            r->v_exit |= VX_SDBPENDING;
    }
    if (mode == OUT_REAL && sdb_on) {
        const unsigned line = cur_line;
        // The debugger records for the moved variables are made with the line number one higher,
        // since the new place holds only after this statement. The old number is put back
        // afterwards.
        cur_line = line + 1;
        for (varrec *r : b->vars)
            if (r->v_exit & VX_SDBPENDING) {
                r->v_exit &= ~uint32_t(VX_SDBPENDING);
                sdbVarPlaced(r->v_sym);
            }
        cur_line = line;
    }
}

void put_in_reg(symbol *v, uint32_t r, int mode)
{
    // Must be worked out before symSetRegister overwrites the old place; a debugger record is
    // needed only if the place differs.
    const bool changed = v->s_reg != r || !(v->s_track & TR_INREG);
    symSetRegister(v, r);
    if (mode == OUT_REAL && changed)
        sdbVarPlaced(v);
}
}    // namespace

// Brings the variables of the block into the state that statement j expects: registers are loaded
// or taken at v_first, given up past v_last, and saved ahead of a final branch. The caller has to
// run sync_avail afterwards, because the last change to free_regs may have no generate behind it.
void regVarTransitions(bblock *b, int j, int mode)
{
    const bool last = size_t(j) + 1 == b->stmts.size();
    for (varrec *r : b->vars) {
        const uint32_t reg = r->v_reg;
        if (!reg)
            continue;
        symbol *v = r->v_sym;
        if (r->v_first == j) {
            // VS_LOAD means that the value is still in memory, so a load is generated. Otherwise
            // only the record of the variable's place changes.
            if (r->v_state & VS_LOAD) {
                generate(symLoadTree(v, reg));
                put_in_reg(v, reg, mode);
            } else if (reg != v->s_reg && mode == OUT_REAL) {
                if (asm_comments && !suppress_output)
                    out_printf(";; %s allocated to %s\n", symName(v), reg_name(int64_t(reg)));
                put_in_reg(v, reg, mode);
            } else {
                symSetRegister(v, reg);
            }
            take_reg(reg);
        }
        // Between v_last and v_lastset the register is no longer worth holding. Clearing TR_INREG
        // makes the following trees name the variable's memory.
        if ((v->s_track & TR_INREG) && j > r->v_last && j <= r->v_lastset && (r->v_exit & VX_STORE)) {
            v->s_track &= ~uint64_t(TR_INREG);
            give_reg(reg);
            r->v_reg = 0;
            if (mode == OUT_REAL)
                sdbVarPlaced(v);
            continue;
        }
        // With two or more successors the last statement is a branch, and code behind it would not
        // run on each path. The store therefore goes in front of it, and VX_STORED keeps
        // release_after from storing again.
        if (last && r->v_last == j && b->b_succ.size() >= 2 && (r->v_exit & VX_STORE)) {
            v->s_track &= ~uint64_t(TR_INREG);
            generate(symStoreTree(v, reg));
            r->v_exit |= VX_STORED;
            if (r->v_lastset == j) {
                give_reg(reg);
                if (mode == OUT_REAL)
                    r->v_reg = 0;
                continue;
            }
            // The statement itself may still use the register copy, so the variable counts as in
            // its register again once the store is out.
            v->s_track |= TR_INREG;
            if (mode == OUT_REAL)
                sdbVarPlaced(v);
        }
        // Giving the register back before the statement is generated lets the selector reuse it
        // for that statement's result.
        if (r->v_reg && r->v_last == j && (r->v_exit & VX_DIES)) {
            give_reg(r->v_reg);
        }
    }
}

// Outputs the whole function in one of the modes. The steps depend on their order: parameter
// places are settled before startfun, parameters are moved before the first block, and each
// block's entry bits are in place before its statements. Only text, labels, jumps and debugger
// records depend on OUT_REAL; statements and register changes run in all modes.
void outputFunction(funcrec *fr, int mode)
{
    symbol *fn = fr->f_funcsym;
    std::vector<bblock *> &blocks = funcBlocks(fr);
    track_func *tf = track_of(fn);
    // 1
    track_changed = 0;
    suppress_output = mode != OUT_REAL;
    cur_function = fn;
    track_bits = tf->entry;
    // Assembler code may reach this function with any bits set, so nothing counts as known at its
    // entry.
    if (asm_named(fn))
        track_bits.known = 0;
    bitset_clear(&cg_usedRegs);
    cg_tempMax = 0;
    // 2: branches name the block they really reach.
    if (mode == OUT_REAL)
        for (bblock *b : blocks) {
            if (b->stmts.empty())
                continue;
            tnode *t = b->stmts.back();
            if (t->t_op == CBRANCH) {
                DB_ASSERT(t->t_right && t->t_right->t_op == CONST);
                retarget(fr, t->t_right);
            } else if (t->t_op == SWITCH) {
                retarget_switch(fr, t);
            }
        }
    // 3: parameters that arrive in registers.
    bitset_assign(&free_regs, rset_allowed());
    bblock *first = blocks.empty() ? nullptr : blocks.front();
    std::vector<symbol *> held;
    for (uint32_t i = 0; i < vec_size(fn->s_paramlist); i++) {
        auto *p = static_cast<symbol *>(vec_get(fn->s_paramlist, i));
        const uint32_t r = p->s_passreg;
        p->s_track &= ~uint64_t(TR_STOREATENTRY);
        // A parameter without a passing register, or one that is not used, needs no entry code.
        if (!r || !p->s_usecount) {
            symClearRegister(p);
            continue;
        }
        varrec *rec = first ? blockVar(first, p) : nullptr;
        if (!rec || rec->v_refs == 0) {
            symSetRegister(p, r);
            take_reg(r);
            // Used only in later blocks, which read it from its place: the
            // first block's code may overwrite the register.
            p->s_track |= TR_STOREATENTRY;
            held.push_back(p);
            continue;
        }
        // The first block does not need the incoming value, so the register is free from the
        // start.
        if (rec->v_state & VS_DEADENTRY) {
            symClearRegister(p);
            continue;
        }
        symSetRegister(p, r);
        // The first block's predecessors are loops back to the function's start. If one of them
        // leaves the parameter in memory, the entry must do so too, as both paths meet in the same
        // block.
        bool store = (p->s_track & TR_KEEP) || !rec->v_reg;
        for (bblock *pr : first->b_pred)
            if (varrec *x = blockVar(pr, p))
                store |= (x->v_exit & VX_STORE) != 0;
        if (store)
            p->s_track |= TR_STOREATENTRY;
        held.push_back(p);
    }
    // 4
    startfun(fn);
    // 5: parameters to the registers they live in, in parallel.
    bitset_assign(&free_regs, rset_allowed());
    for (symbol *p : held)
        take_reg(p->s_reg);
    struct move {
        symbol *p;
        uint32_t to;
    };
    std::vector<move> moves;
    reg_set occupied = nullptr;
    for (symbol *p : held) {
        const uint32_t r = p->s_reg;
        if (p->s_track & TR_STOREATENTRY) {
            // The store names the parameter's memory, not the register.
            p->s_track &= ~uint64_t(TR_INREG);
            generate(symStoreTree(p, r));
            give_reg(r);
            symClearRegister(p);
            continue;
        }
        bitset_add(&occupied, r);
        // A parameter that arrives in the register it will live in needs neither a move nor a load
        // at the block's start.
        varrec *rec = first ? blockVar(first, p) : nullptr;
        if (rec && rec->v_reg && rec->v_reg != r)
            moves.push_back({p, rec->v_reg});
        else if (rec && rec->v_reg == r)
            rec->v_state &= ~uint32_t(VS_LOAD);
    }
    bitset_subtract(&free_regs, occupied);
    // A move waits while its target still holds another pending parameter. Example: p goes from
    // register 1 to 2 and q from 2 to 3. In the first pass p is blocked by q, q moves and leaves
    // the list; in the second pass p finds register 2 free and moves.
    while (!moves.empty()) {
        bool did = false;
        for (size_t k = 0; k < moves.size();) {
            bool blocked = false;
            for (const move &m : moves)
                if (m.p != moves[k].p && m.p->s_reg == moves[k].to && (m.p->s_track & TR_INREG))
                    blocked = true;
            if (blocked) {
                k++;
                continue;
            }
            symbol *p = moves[k].p;
            const uint32_t old = p->s_reg;
            generate(symLoadTree(p, moves[k].to));
            give_reg(old);
            bitset_remove(&occupied, old);
            take_reg(moves[k].to);
            symSetRegister(p, moves[k].to);
            if (mode == OUT_REAL)
                sdbVarPlaced(p);
            // The value is already in its register, so the block must not load it from memory
            // again.
            if (varrec *rec = blockVar(first, p))
                rec->v_state &= ~uint32_t(VS_LOAD);
            moves.erase(moves.begin() + long(k));
            did = true;
        }
        if (did)
            continue;
        // A cycle: one parameter goes to memory and is loaded later.
        for (size_t k = 0; k < moves.size(); k++) {
            symbol *p = moves[k].p;
            bool is_target = false;
            for (const move &m : moves)
                is_target |= m.to == p->s_reg;
            if (!is_target)
                continue;
            generate(symStoreTree(p, p->s_reg));
            give_reg(p->s_reg);
            symClearRegister(p);
            p->s_track |= TR_REGCONFLICT;
            if (varrec *rec = blockVar(first, p))
                rec->v_state |= VS_LOAD;
            moves.erase(moves.begin() + long(k));
            break;
        }
    }
    bitset_destroy(occupied);
    // 6
    tf->saved = track_bits;
    if (first)
        first->entry = track_bits;
    // 7: the blocks.
    bool cov_first = true;
    for (size_t i = 0; i < blocks.size(); i++) {
        bblock *b = blocks[i];
        bblock *following = i + 1 < blocks.size() ? blocks[i + 1] : nullptr;
        code_bankReset();
        // A coverage label is written only if the block will produce code, that is, if it has
        // statements or needs a jump at its end.
        if (wp_coverage && mode == OUT_REAL && b->b_covstart && (!b->stmts.empty() || b->b_next != following)) {
            // The first covered block starts where the function does, so its label is equated to
            // the function's name and the entry code counts with it.
            if (cov_first)
                out_printf("global %s\n%s equ %s\n", b->b_covstart, b->b_covstart, symBasename(fn));
            else
                out_printf("global %s\n%s:\n", b->b_covstart, b->b_covstart);
            cov_first = false;
        }
        // Register use is decided per block, so each starts with the full set and takes what its
        // own records name.
        bitset_assign(&free_regs, rset_allowed());
        // The first block carries on from the bits the entry code left. The others start from the
        // state joined over their predecessors.
        if (i > 0)
            track_bits = b->entry;
        cur_line = b->b_lineno;
        if (b->b_file)
            cur_file = b->b_file;
        if (mode == OUT_REAL && b->b_label) {
            tnode *l = buildtree(LABEL, nodeConst(b->b_label), nullptr);
            l->t_comment = b->b_comment;
            l->t_line = b->b_lineno;
            l->t_file = b->b_file;
            generate(l);
        }
        // Changes are counted from here, so the loads below belong to what the block writes, while
        // the function's entry code does not.
        track_changed = 0;
        // Registers that already hold a live value are taken before the next loop generates any
        // load; otherwise the selector could use one of them as scratch for that load.
        for (varrec *r : b->vars)
            if (r->v_reg && !(r->v_state & (VS_DEADENTRY | VS_LOAD)))
                take_reg(r->v_reg);
        for (varrec *r : b->vars) {
            // Variables with v_firstset equal to VR_NONE are placed before the first statement.
            // The others get their place from regVarTransitions when statement v_first comes up.
            if (r->v_reg && r->v_firstset == VR_NONE) {
                const uint32_t before = r->v_sym->s_reg;
                if (r->v_state & VS_LOAD) {
                    generate(symLoadTree(r->v_sym, r->v_reg));
                    symSetRegister(r->v_sym, r->v_reg);
                } else {
                    if (r->v_reg != r->v_sym->s_reg && mode == OUT_REAL && asm_comments)
                        out_printf(";; %s allocated to %s\n", symName(r->v_sym), reg_name(int64_t(r->v_reg)));
                    symSetRegister(r->v_sym, r->v_reg);
                }
                if (mode == OUT_REAL && before != r->v_reg)
                    sdbVarPlaced(r->v_sym);
                take_reg(r->v_reg);
            } else if (!r->v_reg) {
                // Without a register in this block the variable must be named by its memory,
                // whatever an earlier block left in its flags.
                r->v_sym->s_track &= ~uint64_t(TR_INREG);
            }
        }
        for (size_t j = 0; j < b->stmts.size(); j++) {
            tnode *t = b->stmts[j];
            nodeSetLine(t);
            regVarTransitions(b, int(j), mode);
            sync_avail();
            if (t->t_op == INASM) {
                // Inline assembler can change any tracked bit, so the knowledge is dropped in all
                // modes, though the text itself goes out only in the real one.
                track_forgetAll(t);
                if (mode == OUT_REAL) {
                    asmFileLineIfActive(t->t_line, t->t_file, 0);
                    asmLineOut(t);
                }
            } else if (!(i == 0 && j == 0 && t->t_op == LABEL)) {
                emit_tree(t);
            }
            release_after(b, int(j), mode);
        }
        if (mode == OUT_REAL) {
            // The successor is not the next block in the output, so a jump is needed. It carries
            // the end comment and the line of the block's last statement.
            if (b->b_next && b->b_next != following) {
                cur_line = b->b_lastline;
                tnode *jmp = buildtree(JUMP, nodeConst(b->b_next->b_label), nullptr);
                jmp->t_comment = b->b_endcomment;
                jmp->t_line = b->b_lastline;
                jmp->t_file = b->b_file;
                generate(jmp);
                b->b_flags |= B_KEEPEND;
                if (wp_coverage)
                    cov_label(b->b_covend);
            } else if (b->b_next && b->b_next == following) {
                if (!following->b_comment)
                    following->b_comment = b->b_endcomment;
                if (wp_coverage && !b->stmts.empty())
                    cov_label(b->b_covend);
            } else if (!b->b_next && wp_coverage && !(following == nullptr && b->b_succ.empty())) {
                cov_label(b->b_covend);
            }
        }
        block_tracking_end(b);
    }
    // 9: the exit.
    emit_funcExit(fn);
    if (mode == OUT_REAL) {
        const char *end = sc_printf("__end_of%s", symBasename(fn));
        asmFileLineIfActive(fr->f_endline, fn->s_filename, 0);
        out_printf("GLOBAL\t%s\n", end);
        out_printf("\t%s:\n", end);
        bblock *last = blocks.empty() ? nullptr : blocks.back();
        if (last && last->b_succ.empty() && wp_coverage && last->b_covend)
            out_printf("global %s\n%s equ %s\n", last->b_covend, last->b_covend, end);
    }
    suppress_output = 0;
}

// ---- constant substitution -----------------------------------------------------------

namespace {
// Gives the plain operator behind a compound assignment, or 0 for an operator that has none, such
// as ASSIGN itself.
uint32_t binop_of(uint32_t op)
{
    switch (op) {
    case ASMOD: return MOD;
    case ASAND: return AND;
    case ASMUL: return MUL;
    case ASPLUS: return PLUS;
    case ASMINUS: return MINUS;
    case ASDIV: return DIV;
    case ASLSHIFT: return LSHIFT;
    case ASRSHIFT: return RSHIFT;
    case ASXOR: return XOR;
    case ASOR: return OR;
    default: return 0;
    }
}

// Builds the constant in the variable's own type, so that the surrounding expression keeps its
// width and sign.
tnode *const_for(const tnode *id, int64_t value)
{
    tnode *c = constOfType(value, id->t_type);
    convConstCopy(id, c);
    return c;
}

bool is_x(const tnode *t, const symbol *x) { return t && t->t_op == ID && t->t_sym == x; }

// Puts the constant in place of each read of x below slot and tells whether anything changed. The
// slot is a reference because the node itself may be replaced. An ADDR node is left alone with all
// below it, since a constant has no address.
bool repl(tnode *&slot, const symbol *x, int64_t value)
{
    tnode *t = slot;
    if (!t || t->t_op == ADDR)
        return false;
    if (t->t_op == ID) {
        if (t->t_sym != x)
            return false;
        tnode *c = const_for(t, value);
        c->t_comment = t->t_comment;
        treeFree(t);
        slot = c;
        return true;
    }
    const uint64_t arity = tnodeArity(t);
    if (arity != UNARY && arity != BINARY && !vec_size(t->t_args))
        return false;
    bool any = false;
    for (uint32_t i = 0; i < vec_size(t->t_args); i++) {
        tnode *a = static_cast<tnode *>(vec_get(t->t_args, i));
        if (repl(a, x, value)) {
            // The loop works on a copy of the pointer, so a replaced argument has to be written
            // back; the old node has been freed.
            vec_set(t->t_args, a, i);
            any = true;
        }
    }
    if (isAssignOp(t->t_op)) {
        const bool divisor = (t->t_op == ASDIV || t->t_op == ASMOD) && value == 0;
        if (tnodeHasRight(t) && !divisor)
            any |= repl(t->t_right, x, value);
        // The target is written as well as read, so it stays and the old value moves to the right.
        // Example: with x known to be 5, x += 3 becomes x = 5 + 3.
        if (is_x(t->t_left, x)) {
            const uint32_t op = binop_of(t->t_op);
            if (op && t->t_right) {
                tnode *target = t->t_left;
                tnode *right = t->t_right;
                // The operands live on in the new tree and are unhooked first, so that freeing the
                // old node does not take them along.
                t->t_left = t->t_right = nullptr;
                tnode *sum = buildtree(op, const_for(target, value), right);
                tnode *assign = buildtree(ASSIGN, target, sum);
                assign->t_comment = t->t_comment;
                assign->t_line = t->t_line;
                assign->t_file = t->t_file;
                assign->t_flag |= 0x40;
                nodeFreeTaken(t);
                slot = assign;
                return true;
            }
        } else if (t->t_left && t->t_left->t_op == STAR) {
            // A store through a pointer reads the pointer, so x may be replaced inside the address
            // expression.
            any |= repl(t->t_left->t_left, x, value);
        }
        return any;
    }
    const bool call = t->t_op == CALL || t->t_op == CALLZAP;
    // A divisor that becomes 0 would turn a division on a path that never
    // runs into a constant division by zero, which the folder refuses.
    const bool divisor = (t->t_op == DIV || t->t_op == MOD) && value == 0;
    if (tnodeHasRight(t) && !divisor && repl(t->t_right, x, value)) {
        any = true;
        if (!isAssignOp(t->t_op))
            t->t_flag |= 0x40;
    }
    // The left operand of a call names the function called, so it is not replaced; the arguments
    // are handled separately.
    if (tnodeHasLeft(t) && !call && repl(t->t_left, x, value)) {
        any = true;
        t->t_flag |= 0x40;
    }
    return any;
}
}    // namespace

bool repltree(funcrec *, tnode *&tree, const symbol *x, int64_t value) { return repl(tree, x, value); }

// ---- the straight-line scan of main ----------------------------------------------------

namespace {
struct scan_ctx {
    std::set<const symbol *> read;    // read before any assignment seen
    // How many called functions the scan is inside of; scan_call gives up at 64.
    int depth = 0;
};

bool in_list(vector *list, const symbol *s) { return vec_indexOf(list, const_cast<symbol *>(s)) != 0xFFFFFFFFu; }

bool from_interrupt(const symbol *v)
{
    for (uint32_t i = 0; i < vec_size(v->s_usedby); i++) {
        auto *f = static_cast<symbol *>(vec_get(v->s_usedby, i));
        // Bit 0 of s_levels is the main level. A value of 3 leaves 2 after masking, so the user
        // also runs at an interrupt level and may read the variable at any time.
        if (f && (int_isISR(f) || (f->s_levels & ~1u)))
            return true;
    }
    return false;
}

// A variable qualifies only while it is in bss_list. Once move_out has taken it off, later
// assignments to it fail this test and stay as they are.
bool examinable(const symbol *v)
{
    if (!v || !in_list(bss_list, v) || (v->s_track & TR_UPDATEDFIRST) || vec_size(v->s_initlist))
        return false;
    const ctype *t = v->s_type ? typeUnqual(v->s_type) : nullptr;
    return !(t && (t->t_item == T_STRUCT || t->t_item == T_ARRAY));
}

// Adds to c.read the variables the tree may read. It uses its own stack instead of recursion, so
// deep trees do no harm.
void note_reads(scan_ctx &c, tnode *t)
{
    if (!t)
        return;
    std::vector<tnode *> pending{t};
    while (!pending.empty()) {
        tnode *n = pending.back();
        pending.pop_back();
        if (!n)
            continue;
        if (n->t_op == ID && n->t_sym) {
            c.read.insert(n->t_sym);
            continue;
        }
        // What is reached through a pointer is not known exactly, so all its possible targets
        // count as read, even where the access is a store.
        if (n->t_op == STAR && n->t_point && n->t_point->p_targets) {
            vector *v = ptrset_toVector(n->t_point->p_targets);
            for (uint32_t i = 0; i < vec_size(v); i++)
                if (symbol *s = static_cast<ptrnode *>(vec_get(v, i))->p_sym)
                    c.read.insert(s);
            vec_destroy(v);
        }
        for (uint32_t i = 0; i < vec_size(n->t_args); i++)
            pending.push_back(static_cast<tnode *>(vec_get(n->t_args, i)));
        // A plain assignment's target is written, not read.
        if (n->t_op == ASSIGN && n->t_left && n->t_left->t_op == ID) {
            pending.push_back(tnodeHasRight(n) ? n->t_right : nullptr);
            continue;
        }
        // The target of a compound assignment goes this way too: x += 1 needs the old x, so x
        // counts as read.
        if (tnodeHasLeft(n))
            pending.push_back(n->t_left);
        if (tnodeHasRight(n))
            pending.push_back(n->t_right);
    }
}

// Moves the variable from the list that start-up clears to nv_list, which is created on first use.
// A variable already moved is not found, and the call does nothing.
void move_out(symbol *v)
{
    const uint32_t at = vec_indexOf(bss_list, v);
    if (at == 0xFFFFFFFFu)
        return;
    vec_removeAt(bss_list, at);
    if (!nv_list)
        nv_list = VEC_CREATE();
    vec_append(nv_list, v);
    // Its storage leaves the cleared psect too, whose bytes the start-up
    // code clears from its start.
    v->s_datalist = nv_list;
}

// Follows a chain to the value that is stored in the end: for a = b = 0 the result is the constant
// 0.
const tnode *assigned_value(const tnode *t)
{
    while (t && t->t_op == ASSIGN)
        t = t->t_right;
    return t;
}

tnode *check(scan_ctx *c, tnode *s, bool before_label);

tnode *check_value(scan_ctx *c, tnode *s, bool before_label)
{
    if (tnodeHasRight(s))
        s->t_right = check(c, s->t_right, before_label);
    return s;
}

// Looks at the assignment at the top of s and then along its right side, and returns the tree that
// takes its place. With c null, as from bssCheck, no reads have been recorded and that test is
// passed over.
tnode *check(scan_ctx *c, tnode *s, bool before_label)
{
    if (!s)
        return s;
    if (s->t_op == ASSIGN && s->t_left && s->t_left->t_op == ID && examinable(s->t_left->t_sym)) {
        symbol *v = s->t_left->t_sym;
        const tnode *value = assigned_value(s->t_right);
        const bool zero = value && value->t_op == CONST && value->t_val == 0;
        if (!before_label || !zero) {
            // Only a variable nothing can have read yet leaves the clearing.
            if (!(c && c->read.count(v)) && !from_interrupt(v) && !asm_named(v))
                move_out(v);
            return check_value(c, s, before_label);
        }
        // Only the value remains in place of the dropped assignment. For a = b = 0 the first step
        // returns b = 0 to the check, the next the constant 0, which becomes the whole statement.
        // The right side is unhooked first so that treeFree spares it.
        tnode *rest = s->t_right;
        s->t_right = nullptr;
        treeFree(s);
        return check(c, rest, before_label);
    }
    if (s->t_op == ASSIGN)
        return check_value(c, s, before_label);
    // The first access uses the old value, so the variable relies on being cleared. The flag makes
    // examinable refuse it from now on.
    if (isAssignOp(s->t_op) && s->t_left && s->t_left->t_op == ID && in_list(bss_list, s->t_left->t_sym))
        s->t_left->t_sym->s_track |= TR_UPDATEDFIRST;
    return s;
}

bool is_call(const tnode *n) { return n && (n->t_op == CALL || n->t_op == CALLZAP); }

// Finds calls at any depth, including those inside another call's arguments.
std::vector<tnode *> calls_in(tnode *t)
{
    std::vector<tnode *> out;
    std::vector<tnode *> pending{t};
    while (!pending.empty()) {
        tnode *n = pending.back();
        pending.pop_back();
        if (!n)
            continue;
        if (is_call(n))
            out.push_back(n);
        for (uint32_t i = 0; i < vec_size(n->t_args); i++)
            pending.push_back(static_cast<tnode *>(vec_get(n->t_args, i)));
        if (tnodeHasLeft(n))
            pending.push_back(n->t_left);
        if (tnodeHasRight(n))
            pending.push_back(n->t_right);
    }
    return out;
}

bool scan(scan_ctx &c, funcrec *fr, bool may_drop);

// A call on the scanned path; false ends the scan.
bool scan_call(scan_ctx &c, tnode *call)
{
    const tnode *f = call->t_left;
    // A call through a pointer has no single known target, so the scan cannot follow it and ends.
    if (!f || f->t_op != ID || !f->t_sym)
        return false;
    symbol *fn = symIntlevelCopy(f->t_sym, 1);
    // A recursive function would be entered again and again, so the scan stops there.
    if (fn->s_track & (TR_RECURSIVE | TR_EXCLUDED))
        return false;
    if (!fn->s_func) {
        // Code we cannot see may read anything.
        for (vector *list : {bss_list})
            for (uint32_t i = 0; i < vec_size(list); i++)
                c.read.insert(static_cast<symbol *>(vec_get(list, i)));
        return true;
    }
    if (c.depth >= 64)
        return false;
    c.depth++;
    // A called function may run again later, when its assignments of 0 are
    // needed: nothing is dropped in it.
    const bool ok = scan(c, fn->s_func, false);
    c.depth--;
    return ok;
}

// Follows the statements in the order they run, going into called functions, and rewrites them in
// place. It returns false at the first branch or at a call it cannot follow; what was changed up
// to then stays.
bool scan(scan_ctx &c, funcrec *fr, bool may_drop)
{
    bool before_label = may_drop;
    for (uint32_t k = 0; k < vec_size(fr->f_trees); k++) {
        auto *t = static_cast<tnode *>(vec_get(fr->f_trees, k));
        if (!t)
            continue;
        if (t->t_op == CBRANCH || t->t_op == JUMP || t->t_op == SWITCH)
            return false;
        for (tnode *call : calls_in(t)) {
            // Arguments are read before the called function runs, so they are recorded before its
            // assignments are looked at.
            note_reads(c, call->t_right);
            for (uint32_t i = 0; i < vec_size(call->t_args); i++)
                note_reads(c, static_cast<tnode *>(vec_get(call->t_args, i)));
            if (!scan_call(c, call))
                return false;
        }
        if (is_call(t)) {
            note_reads(c, t);
            continue;
        }
        // A later jump may come back to a label, so the statements behind it can run more than
        // once and their assignments of 0 have to stay.
        if (t->t_op == LABEL)
            before_label = false;
        if (tnode *o = treeOptimise(t))
            t = o;
        // Reads of the statement come before its stores.
        note_reads(c, t);
        tnode *r = check(&c, t, before_label);
        if (!r)
            r = nodeConst(0);
        vec_set(fr->f_trees, r, k);
    }
    return true;
}
}    // namespace

tnode *bssCheck(tnode *stmt, bool before_label)
{
    tnode *r = check(nullptr, stmt, before_label);
    return r ? r : nodeConst(0);
}

void reoptStraightLine(symbol *main_fn)
{
    if (main_fn)
        reoptStraightLine(main_fn->s_func);
}

// Returns true only if the scan reached the end of the function; a null record gives false. Only
// this outermost scan may drop assignments of 0.
bool reoptStraightLine(funcrec *fr)
{
    if (!fr)
        return false;
    scan_ctx c;
    return scan(c, fr, true);
}

// ---- known-bit rounds -------------------------------------------------------------------

namespace {
// A block's exit from its entry and what its code writes.
track_state block_exit(const bblock *b, const track_state &entry)
{
    // Uses the same formula as block_tracking_end, but on the stored masks, so a new entry state
    // can be tried without generating the block again.
    const uint64_t kept = entry.known & b->unchanged;
    const uint64_t taken = b->written.known & ~kept;
    return {kept | b->written.known, (entry.value & ~taken) | (b->written.value & taken)};
}
}    // namespace

void track_function(funcrec *fr)
{
    symbol *fn = fr->f_funcsym;
    track_func &f = *track_of(fn);
    std::vector<bblock *> &blocks = funcBlocks(fr);
    if (blocks.empty())
        return;
    const track_state start_entry = f.entry;
    for (bblock *b : blocks)
        b->exit = f.saved;
    f.saved = f.entry;
    for (int round = 0; round < 5; round++) {
        // The first round always counts as changed, so that the masks are produced at least once
        // from the current entry.
        bool changed = round == 0;
        blocks.front()->entry = f.saved;
        for (size_t i = 0; i < blocks.size(); i++) {
            bblock *b = blocks[i];
            track_state s = f.saved;
            // The start value comes from the first predecessor other than the block itself; a
            // block without one starts from the state saved after the entry code.
            if (i > 0) {
                for (bblock *p : b->b_pred)
                    if (p != b) {
                        s = p->exit;
                        break;
                    }
            }
            // A bit stays known only if all predecessors know it with the same value. Example:
            // exits know 0x3 with values 0x1 and 0x3; the values differ in bit 1, so known shrinks
            // to 0x1.
            for (bblock *p : b->b_pred)
                s.known &= p->exit.known & ~(p->exit.value ^ s.value);
            b->entry = s;
            const track_state e = block_exit(b, s);
            if (!(e == b->exit)) {
                b->exit = e;
                track_roundChanged = 1;
                changed = true;
            }
        }
        if (!changed)
            break;
        outputFunction(fr, OUT_TRACK);
    }
    // A bit counts as unchanged by the function only if it was known at entry, kept its value
    // through the entry code, and was left alone by each block.
    uint64_t unchanged = f.saved.known & f.entry.known & ~(f.saved.value ^ f.entry.value);
    unchanged &= start_entry.known & ~(start_entry.value ^ f.entry.value);
    for (bblock *b : blocks)
        unchanged &= b->unchanged;
    f.unchanged = unchanged;
    f.exit = blocks.back()->exit;
    // At levels below 2, and with neither the stack model nor the function reentrant, the function
    // reports no unchanged and no known exit bits.
    if (globopt_level < 2 && !(data_stack_model & STACK_REENTRANT) && !(fn->s_track & TR_REENTRANT)) {
        f.unchanged = 0;
        f.exit.known = 0;
    }
}

void dryRunFunction(symbol *fn)
{
    if (fn && fn->s_func)
        outputFunction(fn->s_func, OUT_DRYRUN);
}

void track_functionIfUsed(symbol *fn)
{
    if (track_active && fn && fn->s_func && !funcBlocks(fn->s_func).empty())
        track_function(fn->s_func);
}

// Repeats over the call graph until no block exit changes, at most five times. The dry run covers
// all functions before the first one is tracked, and entry_set is cleared ahead of both, so each
// round collects entry states anew.
void wp_trackRounds(void)
{
    for (int round = 0; round < 5 && track_active; round++) {
        track_roundChanged = 0;
        forEachCallGraphFunc([](symbol *fn, int) { track_of(fn)->entry_set = 0; });
        forEachCallGraphFunc([](symbol *fn, int) {
            const uint32_t keep = cur_intlevel;
            // A function without recorded levels is treated as belonging to level 1. The caller's
            // level is put back afterwards, because cur_intlevel is global.
            cur_intlevel = fn->s_levels ? fn->s_levels : 1;
            dryRunFunction(fn);
            cur_intlevel = keep;
        });
        forEachCallGraphFunc([](symbol *fn, int) {
            const uint32_t keep = cur_intlevel;
            cur_intlevel = fn->s_levels ? fn->s_levels : 1;
            track_functionIfUsed(fn);
            cur_intlevel = keep;
        });
        if (!track_roundChanged)
            break;
    }
}

void funcEmitCode(symbol *fn)
{
    if (!fn || !fn->s_func)
        return;
    const uint32_t keep = cur_intlevel;
    cur_intlevel = fn->s_levels ? fn->s_levels : 1;
    funcrec *fr = fn->s_func;
    // The function's label goes out before its body. A stored label is copied so that the record
    // keeps its own tree; without one, a label is built from the function's name.
    tnode *label = fr->f_label ? treeCopy(fr->f_label) : buildtree(LABEL, nodeId(fn), nullptr);
    gen_statement(label);
    std::vector<bblock *> &blocks = funcBlocks(fr);
    if (!blocks.empty()) {
        track_bits = blocks.front()->entry;
        if (tnode *t = blockFirstStatement(blocks.front()))
            nodeSetLine(t);
    }
    outputFunction(fr, OUT_REAL);
    cur_intlevel = keep;
}

// Copies the function's tracking result for the caller. If it returns false, out has not been
// written.
bool funcTrackedBits(symbol *fn, funcinfo_bits *out)
{
    if (!fn || !track_active)
        return false;
    const track_func *t = track_of(fn);
    *out = {t->entry.known, t->entry.value, t->exit.known, t->exit.value, t->unchanged, track_interest};
    return true;
}

// Does the same rounds as wp_trackRounds, but over the given list and in its order instead of over
// the call graph.
void track_programRounds(vector *functions)
{
    for (int round = 0; round < 5 && track_active; round++) {
        for (uint32_t i = 0; i < vec_size(functions); i++)
            track_of(static_cast<symbol *>(vec_get(functions, i)))->entry_set = 0;
        track_roundChanged = 0;
        for (uint32_t i = 0; i < vec_size(functions); i++) {
            auto *fn = static_cast<symbol *>(vec_get(functions, i));
            const uint32_t keep = cur_intlevel;
            cur_intlevel = fn->s_levels ? fn->s_levels : 1;
            dryRunFunction(fn);
            cur_intlevel = keep;
        }
        for (uint32_t i = 0; i < vec_size(functions); i++) {
            auto *fn = static_cast<symbol *>(vec_get(functions, i));
            const uint32_t keep = cur_intlevel;
            cur_intlevel = fn->s_levels ? fn->s_levels : 1;
            track_functionIfUsed(fn);
            cur_intlevel = keep;
        }
        if (!track_roundChanged)
            break;
    }
}
