// The pass driver of the code generators: the pass settings every later
// module reads, and the driver's small services.
#ifndef WEX_KOR_MAIN_H
#define WEX_KOR_MAIN_H

#include <cstdint>
#include <cstdio>

#include "codegen/front/config.h"

struct hash_table;
struct memrange;
struct vector;
struct chipinfo;
struct tnode;

// Stack models of --stack=.
enum : uint32_t { STACK_COMPILED = 1, STACK_HYBRID = 2, STACK_REENTRANT = 4, STACK_AUTOHYBRID = 8 };
// --pragmaconfig= values.
enum : uint32_t { PRAGMA_CONFIG_DRIVER = 0x1, PRAGMA_CONFIG_AS = 0x2 };

// Entries of the -B, -N and -Q tables.
struct asmref_entry {
    const char *name;
    uint32_t count;
};
struct autosize_entry {
    const char *name;
    uint32_t auto_size;
    uint32_t param_size;
};
struct extracall_entry {
    const char *caller;
    const char *callee;
};

// ---- Pass settings -----------------------------------------------------------
extern uint32_t mode_word;
extern int8_t globopt_level;
extern uint8_t stack_check;
extern int64_t optv_mask;
extern uint8_t summary_mode;
extern uint8_t asm_comments;
extern uint8_t sdb_on;
extern const char *outfile_name;       // interned; null when no -A name was given
extern const char *chip_file;          // null: the default chip-information lookup
extern const char *chip_name;
extern chipinfo *cur_chip;             // the loaded device
extern hash_table *asmref_tab;         // name -> asmref_entry
extern hash_table *autosize_tab;       // name -> autosize_entry
extern hash_table *extracall_tab;      // caller -> extracall_entry
extern hash_table *sfr_tab;            // name -> uint64_t *
extern hash_table *intfunc_tab;        // name -> uint64_t *
extern memrange *volsfr_ranges;
extern uint32_t addrqual_policy;
extern uint32_t addrqual_max;
extern uint32_t data_stack_model;
extern uint32_t runtime_flags;
extern uint32_t pragmaconfigFlags;
extern const char *cfg_prefix;
extern uint8_t legacy_config;
extern uint32_t minvqm_mode;
extern uint8_t codecov_ram;
extern uint8_t duplicates_on;
extern uint32_t longlong_flags;
extern uint8_t debugflp;
extern uint8_t c90_mode;
extern uint8_t c90_stdlib;
extern int8_t warn_level;
extern FILE *funcdat_file;
extern FILE *udf_page;
extern const char *cgen_inc_dir;
extern uint8_t maxizim;
extern vector *memspec_list;           // memclass * of -PMS
extern const char *const_fmt_ll;       // "0%llXh", or "%lld" with -RD
extern const char *const_fmt_l;        // "0%lXh", or "%ld" with -RD

// Resets every setting to its start value (the table test parses many lines
// in one process).
void settings_reset(void);
// Parses the options of argv[1..argc-1]; returns the index of the first
// argument that is not an option.
int options_parse(int argc, char **argv);
// The option effects that follow parsing and need no device (globopt_level
// normalised).
void settings_normalise(void);

// The whole pass; returns the exit status.
int cg_main(int argc, char **argv);

// The output file's name for line directives: the -A name, else "".
const char *outfile_label(void);

// Services of the driver.
[[noreturn]] void cg_exit(int status);
void sigint_exit(int signo);
// Names the handler removes when an interrupt ends the pass; the copy is
// made here so that the handler only reads fixed storage. False when the
// table is full or the name too long (the at-exit removal still covers it).
bool sigint_removeOnInterrupt(const char *path);
void addrfile_read(const char *path, hash_table **slot, const char *kind);
bool volsfr_address(uint32_t address);
bool volsfr_node(const tnode *node);
void addrqual_set(const char *keyword);
const char *optstring_make(void);
// Sorting: callers sort typed std::vectors with std::sort; there is no
// byte-wise sort with a fixed-size swap buffer here.

#endif
