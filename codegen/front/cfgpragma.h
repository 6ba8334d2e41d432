// Configuration pragmas of the intermediate code and the configuration
// block written at the end of the output.
#ifndef WEX_CGFRONT_CFGPRAGMA_H
#define WEX_CGFRONT_CFGPRAGMA_H

struct vector;

// Applies one configuration pragma (its tokens, const char *).
void config_pragma(vector *tokens);
// Applies one pair: a word or setting name and a value name or number.
void config_setting(const char *what, const char *with);
// The two writers of the block: assembler directives, or symbols for the
// driver. how 0 names a value, how 1 gives a number.
void cfgEmitSetting(const char *name, int how, const char *value_name, unsigned long long number);
void cfgDefineSymbol(const char *name, int how, const char *value_name, unsigned long long number);
// The configuration block, when the configuration data was read.
void configEmitBlock(void);

#endif
