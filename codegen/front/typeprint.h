// Type texts for the reports at the end of the output and for diagnostics.
#ifndef WEX_KOR_TYPEPRINT_H
#define WEX_KOR_TYPEPRINT_H

struct ctype;

// Size of the one type-text buffer, its terminating NUL included.
enum : unsigned { TYPE_TEXT_SIZE = 1024 };

// Appends the text of a type (or "(NOTYPE)" for none) to the type-text buffer.
void typePrint(ctype *t);
// Resets the buffer, prints the type and returns the buffer; the text stays
// valid until the next call.
const char *typeToString(ctype *t);

#endif
