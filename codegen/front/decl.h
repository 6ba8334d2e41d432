// Declaration records of the intermediate code: variables and functions,
// structures and unions, enumerations and member names; the attributes a
// declaration attaches and the step that completes every declaration.
#ifndef WEX_KOR_DECL_H
#define WEX_KOR_DECL_H

#include <cstdint>

struct vector;
struct hash_table;
struct symbol;
struct ctype;
struct lexstream;

// Kinds of attribute parameters.
enum : uint32_t { APT_NUMBER = 1, APT_STRING = 2, APT_SYMBOL = 3, APT_NUMBER2 = 4, APT_TOKEN = 5 };

// One value of an attribute argument.
struct attrvalue {
    int64_t number;
    const char *text;      // strings and tokens (interned)
    symbol *sym;           // symbol names
    attrvalue *next;
};
// One argument of an attribute.
struct attrparam {
    uint32_t ap_type;
    uint32_t ap_is_vararg;
    attrvalue *ap_values;
};
// A named specifier: the attribute it applies and its arguments.
struct attr_record {
    const char *name;        // attribute name (interned)
    vector *params;          // attrparam *, positional
    hash_table *named;       // parameter name -> attrparam *
};

// ---- Record handlers (the stream stands after the record's keyword) -------------
void recVariable(lexstream *s);
void recStructUnion(lexstream *s, bool is_union);
void recEnum(lexstream *s);
void recNames(lexstream *s);

// ---- Completion and attributes ---------------------------------------------------
void symApplyAttrs(symbol *sym);
// Struct types that have pointer members (laid out again once pointers are sized).
extern vector *pointer_structs;
attr_record *symGetAttr(const symbol *sym, const char *name);
bool symHasAttr(const symbol *sym, const char *name);
attr_record *symRemoveAttr(symbol *sym, const char *name);
attrparam *attrArg(const attr_record *rec, uint32_t index);

// ---- Type and symbol predicates --------------------------------------------------
bool isBoolType(const ctype *t);
bool symHasMinvqmQual(const symbol *sym);
bool symIsLocalStatic(const symbol *sym);
// Enters sym under name in the local-name table unless the name is taken;
// returns the symbol that already holds it, or none.
symbol *symLocalNameAdd(symbol *sym, const char *name);

// ---- What the declarations leave for later modules --------------------------------
// The enumerator name of an enumeration constant ("[n" records).
const char *symEnumeratorName(const symbol *constant);
// Functions declared without a prototype and not yet defined.
bool declIsPending(const char *callname);
// Structure types that hold pointers, laid out again once pointer sizes are
// known.
vector *declPointerStructs(void);
// Named specifier of the current input ("[t" records), or none.
attr_record *lexSpecifierByKey(const char *key);
void declReset(void);

#endif
