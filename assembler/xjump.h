// Cross-jumping and block motion, tried by the jump loop for a goto that
// its other rules left alone.
#ifndef WEX_ASSEMBLER_XJUMP_H
#define WEX_ASSEMBLER_XJUMP_H

struct asm_stmt;
struct asm_sym;

// True when a rule changed the program; `next` then receives the statement
// the walk goes on with.
bool cross_jump(asm_stmt *j, asm_stmt **next);
// Called before each walk of a psect.
void cross_jump_begin(asm_sym *psect);

#endif
