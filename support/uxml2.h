// A small XML tree with a reader and a writer, enough for the suite's own
// files (coverage data, installation manifests, device lists): elements,
// attributes, text, comments and the five predefined entities. No
// namespaces, DOCTYPE, CDATA or character references.
#ifndef WEX_COMMON_UXML2_H
#define WEX_COMMON_UXML2_H

#include <cstdio>

#include "support/vector.h"

struct xml_node;   // element: name, text, children (xml_node *), attributes (xml_attr *)
struct xml_attr;   // attribute: name, value

// The root element of the document on in, or null when the input is not
// accepted (wrong first line, unexpected character, mismatched end tag, end
// of input inside an element, nesting too deep). Never crashes on bad input.
xml_node *xml_read(FILE *in);
// The declaration line and the tree; false on the first failed write.
bool xml_write(const xml_node *root, FILE *out);
bool xml_write_node(const xml_node *node, FILE *out, int depth);

xml_node *xml_node_create(const char *name);
void xml_node_free(xml_node *node);         // the element only; null: nothing
void xml_node_free_tree(xml_node *node);    // with its attributes and descendants
const char *xml_node_name(const xml_node *node);
const char *xml_node_text(const xml_node *node);
void xml_node_set_name(xml_node *node, const char *name);
void xml_node_set_text(xml_node *node, const char *text);
// New vectors (the caller destroys them); the elements are shared.
vector *xml_node_children(const xml_node *node);
vector *xml_node_attributes(const xml_node *node);
void xml_node_set_children(xml_node *node, vector *children);
void xml_node_set_attributes(xml_node *node, vector *attributes);
void xml_node_add_child(xml_node *node, xml_node *child);
void xml_node_remove_child(xml_node *node, xml_node *child);
void xml_node_add_attribute(xml_node *node, xml_attr *attr);
void xml_node_remove_attribute(xml_node *node, xml_attr *attr);
xml_attr *xml_node_find_attribute(const xml_node *node, const char *name);

xml_attr *xml_attr_create(const char *name);
void xml_attr_free(xml_attr *attr);
const char *xml_attr_name(const xml_attr *attr);
const char *xml_attr_value(const xml_attr *attr);
void xml_attr_set_name(xml_attr *attr, const char *name);
void xml_attr_set_value(xml_attr *attr, const char *value);

#endif
