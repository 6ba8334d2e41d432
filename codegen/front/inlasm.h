// In-line assembly records of the intermediate code: assembly statements and
// source comments.
#ifndef WEX_KOR_INLASM_H
#define WEX_KOR_INLASM_H

struct tnode;
struct exprsource;

// Reads the record after its "[;" keyword: the in-line assembly node, or none
// for a comment record (written out at file scope, else kept as the pending
// comment) and for a record the input ends before.
tnode *asmStatement(exprsource *in);
// Writes an in-line assembly node's text to the assembly output.
void asmLineOut(tnode *n);

#endif
