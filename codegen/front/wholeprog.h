// What the pass driver, the reader and the tree modules need of the
// whole-program stage. The stage implements every operation declared here.
#ifndef WEX_KOR_WHOLEPROG_H
#define WEX_KOR_WHOLEPROG_H

#include <cstdint>

struct vector;
struct symbol;
struct tnode;
struct ctype;
struct varspace;
struct funcrec;    // per-function record of a function whose body was read
struct callnode;   // call-graph record of a symbol (s_calls)

extern uint8_t pointGraphCompleted;

// Called once by main after all input is read and no error was reported.
void wholeProgram(void);

// Symbolic-debug file (-D).
void sdbOpen(const char *path);
void sdbHeader(void);
void sdbEnum(void *tag);
void sdbSymbol(symbol *sym, int kind);
void sdbCurLine(void);
void sdbLineSync(void);
bool sdbIsOpen(void);
void sdbClose(void);
void sdbPrintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void sdbLine(const char *file, unsigned line);
void sdbType(symbol *sym);
void sdbStruct(ctype *type, symbol *sym);
void sdbVar(symbol *sym, bool with_line);
// Always begins with the line record of the symbol's declaration.
void sdbVarPlaced(symbol *sym);

// Report lines to the assembly output and the --funcdat= file.
void infoPrintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Function bodies and calls.
funcrec *new_func(symbol *fn);
void addStatement(funcrec *fn, vector *nodes);
void funcAddTree(funcrec *fn, tnode *tree);
uint32_t funcLevelBits(const funcrec *fn, uint32_t levels);
callnode *callGraphNode(symbol *sym);
void addFuncPtrTarget(symbol *fn, symbol *pointer);
void markIndirectTargets(symbol *pointer);
void markReentrant(symbol *sym, ctype *t);
void setIndirectParsize(tnode *call);
void symSetParsize(symbol *fn, uint32_t arg_bytes, uint8_t in_compound);
void dropUnusedVars(vector *symbols);
int spaceHasRoom(varspace *chain, uint32_t size);
// Hardware-stack levels a function's calls use.
uint32_t func_hwStackUse(symbol *fn);

#endif
