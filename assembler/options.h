// Run settings of the assembler, set from the command line.
#ifndef WEX_ASSEMBLER_OPTIONS_H
#define WEX_ASSEMBLER_OPTIONS_H

#include <cstdint>

struct hash_table;

struct asm_settings {
    const char *device;           // interned upper case, or null
    bool xref;                    // -C alone
    const char *xref_file;
    bool listing;                 // -L
    const char *listing_file;
    const char *rlf_file;
    bool optimise;                // -O alone
    const char *output_file;      // -O<file>, or derived
    bool assembly_output;         // -A
    bool auto_inline;
    bool no_pa;
    bool no_inline;
    bool no_trans;
    bool hex_output;              // -H
    bool list_all;                // -I
    bool record_positions;        // -V
    const char *version_text;     // -ver=
    int32_t page_width;           // -T
    int32_t form_length;          // -F
    int32_t warning_level;        // -W
    hash_table *exclusions;       // -B names
    int message_layout;           // -E
    uint32_t errata;              // --errata=
    bool xinst;
    bool opt_debug, opt_speed, opt_space;
    bool library;                 // --lib
    bool maxizim;
    const char *udf_file;         // --udf=
    const char *cfgdata_file;     // --cfgdata=
    bool cfgdata_disabled;
    const char *edf_file;         // --edf=
    unsigned radix;
};

extern asm_settings asm_opt;

void asm_settings_reset(void);
// Reads the options of argv[1..]; returns the index of the first source.
// "--ver" prints the banner and ends the program.
int asm_read_options(int argc, char **argv);
// Fills in the output names derived from the first source.
void asm_settle_output_names(const char *first_source);

#endif
