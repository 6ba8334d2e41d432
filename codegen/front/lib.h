// Library archives of intermediate-code modules: the directory of each
// archive, and the loading of the modules that define what the program
// still needs.
#ifndef WEX_CGFRONT_LIB_H
#define WEX_CGFRONT_LIB_H

#include <cstdint>
#include <cstdio>

struct vector;
struct lexstream;

// The table that module bodies are scrambled with (after their first line):
// stored byte = byte ^ counter ^ lib_scramble[counter & 31], the 8-bit
// counter raised before each byte, from 0 at the start of each module.
extern const uint8_t lib_scramble[32];

typedef bool (*lib_wanted_fn)(const char *name);
typedef void (*lib_load_fn)(lexstream *s);

// Reads the directories of the libraries (const char * paths) and loads the
// modules that define wanted names or declare roots, until a walk over all
// modules loads nothing.
void libScan(vector *libraries, lib_wanted_fn wanted, lib_load_fn load);
bool libSymWanted(const char *name);
void libParseModule(lexstream *s);
// A NUL-terminated name read byte by byte (interned), or none at the end of
// the file.
const char *libGetName(FILE *f);
// The library number of the module being read (0 outside libraries).
extern uint32_t lib_current;

#endif
