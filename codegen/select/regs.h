// Register model of the baseline/mid-range code generator: register sets of
// numbers and masks, interned sets, class picks, temporaries, the register
// lists of pragmas and the printing of registers and sets.
#ifndef WEX_CODEGEN_SELECT_REGS_H
#define WEX_CODEGEN_SELECT_REGS_H

#include <cstdint>

#include "codegen/front/backend.h"
#include "codegen/select/regtable.h"

struct tnode;

// The canonical copy of a set (none for none or an empty set); equal contents
// give the same object.
reg_set rset_intern(reg_set set);
// Plain registers whose mask meets the mask; memoised and interned.
reg_set rset_ofMask(uint64_t mask);
// The register set of a number: a temporary's own number, else the plain
// registers its mask meets; memoised and interned (none for numbers that
// cover nothing).
reg_set rset_ofReg(unsigned reg);
// The registers the target leaves to statement code at all (its temporary
// area may be smaller than the register model); every register before the
// target has said.
reg_set rset_allowed(void);
// Adds a plain register or, recursively, a composite's components.
void rset_addReg(reg_set *set, uint32_t reg);
bool rset_intersects(reg_set a, reg_set b);
bool rset_intersectsReg(reg_set set, uint32_t reg);
bool rset_isEmpty(reg_set set);
// A pragma's register list; message 749 for a name that is no register.
reg_set rset_parse(const char *text);

// Mask of a register or class (the union of its members' masks); 0 otherwise.
uint64_t reg_mask(uint32_t reg);
// The current member list of a class, ending with 0; none for a non-class.
const uint32_t *rclass_members(uint32_t cls);
bool rclass_hasTemp(uint32_t reg);
bool rclass_dropTemps(uint32_t cls);
bool rclass_removeReg(uint32_t cls, uint32_t reg);
// Restores every class to its initial member list.
void rclass_reset(void);
uint32_t rclass_pickAvail(reg_set avail, uint32_t reg);
uint32_t rclass_pickIn(reg_set avail, uint32_t reg, reg_set wanted);
uint32_t rclass_choose(reg_set avail, reg_set value, reg_set wanted, uint32_t reg, int prefer);

// A temporary of the class for the node in the statement's temporary area:
// the lowest bytes that no live temporary of the statement holds.
uint32_t temp_alloc(const tnode *node, uint32_t cls);
// A temporary's bytes are free again (its value has been used), or live again.
void temp_release(uint32_t temp, uint32_t size);
void temp_hold(uint32_t temp, uint32_t size);

// Name of a register, class or temporary; valid until the next call.
const char *reg_name(int64_t reg);
// Text of a set; valid until the next call.
const char *rset_print(reg_set set);

#endif
