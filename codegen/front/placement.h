// Data placement: absolute objects carved out of the memory spaces, the
// nesting of the data spaces, the placement passes that give every object of
// the data lists a space, and the -F summary.
#ifndef WEX_CGFRONT_PLACEMENT_H
#define WEX_CGFRONT_PLACEMENT_H

#include <cstdint>

struct symbol;
struct varspace;
struct vector;

bool spaceCanHold(varspace *space, symbol *sym);
int64_t dataPriority(symbol *sym, bool whole);
// Comparators of symbol slots (vec_sort protocol).
int dataCmpBySize(const void *a, const void *b);
int dataCmpByUse(const void *a, const void *b);
// One placement pass; true when every object was placed or the pass stopped
// after a reported failure, false when an object found no room.
bool dataPlace(vector *changed, bool qualified, bool report, int (*cmp)(const void *, const void *));
void dataPlaceAll(vector *changed, bool qualified);
void varspaceCarveAbsolute(void);
void varspaceNest(void);
int spaceCmpNest(const varspace *a, const varspace *b);
int spaceCmpOrder(const varspace *a, const varspace *b);
int spaceCmpList(const varspace *a, const varspace *b);
void pfDump(void);
void pfSymLine(symbol *sym);
void pfLine(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

#endif
