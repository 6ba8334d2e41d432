/*
 * Holds a small XML tree in memory, reads it from a stream and writes it back. The reader works in
 * layers: raw delivers characters, fetch removes comments, peek and take add one character of
 * look-ahead and decode entities, and element parses recursively, attaching each attribute and
 * child to its node as soon as it exists. Any error frees the partial tree and gives null. The
 * writer walks the tree recursively and escapes what the reader decodes. Names, values and texts
 * are heap copies owned by their node or attribute.
 */
#include "support/uxml2.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/memory.h"

struct xml_node {
    char *name;
    char *text;
    vector *children;
    vector *attributes;
};

struct xml_attr {
    char *name;
    char *value;
};

// Null is stored as an empty string, so the text fields of nodes and attributes are never null.
// The final NUL is not written here but relied on from mem_alloc.
static char *dup_text(const char *s)
{
    if (!s)
        s = "";
    size_t n = std::strlen(s);
    char *r = static_cast<char *>(mem_alloc(n + 1));
    std::memcpy(r, s, n);
    return r;
}

static void replace_text(char **slot, const char *s)
{
    // The new copy is made before the old text is freed, so s may point into the text being
    // replaced.
    char *old = *slot;
    *slot = dup_text(s);
    std::free(old);
}

// ---- Tree -------------------------------------------------------------------

xml_node *xml_node_create(const char *name)
{
    xml_node *n = static_cast<xml_node *>(mem_alloc(sizeof(xml_node)));
    n->name = dup_text(name);
    n->text = dup_text("");
    n->children = VEC_CREATE();
    n->attributes = VEC_CREATE();
    return n;
}

// Releases the node with its texts and vectors, but does not free the children and attributes
// themselves; xml_node_free_tree does that first.
void xml_node_free(xml_node *node)
{
    if (!node)
        return;
    std::free(node->name);
    std::free(node->text);
    vec_destroy(node->children);
    vec_destroy(node->attributes);
    std::free(node);
}

void xml_node_free_tree(xml_node *node)
{
    if (!node)
        return;
    // Has to run before xml_node_free, which destroys the vectors that lead to the children and
    // attributes.
    for (uint32_t i = 0; i < vec_size(node->children); i++)
        xml_node_free_tree(static_cast<xml_node *>(vec_get(node->children, i)));
    for (uint32_t i = 0; i < vec_size(node->attributes); i++)
        xml_attr_free(static_cast<xml_attr *>(vec_get(node->attributes, i)));
    xml_node_free(node);
}

const char *xml_node_name(const xml_node *node) { return node->name; }
const char *xml_node_text(const xml_node *node) { return node->text; }
void xml_node_set_name(xml_node *node, const char *name) { replace_text(&node->name, name); }
void xml_node_set_text(xml_node *node, const char *text) { replace_text(&node->text, text); }
vector *xml_node_children(const xml_node *node) { return VEC_COPY(node->children); }
vector *xml_node_attributes(const xml_node *node) { return VEC_COPY(node->attributes); }

void xml_node_set_children(xml_node *node, vector *children)
{
    // The former children are only taken off the list, not freed; a caller that no longer needs
    // them must have kept pointers to them. The same goes for attributes.
    vec_clear(node->children);
    vec_appendAll(node->children, children);
}

void xml_node_set_attributes(xml_node *node, vector *attributes)
{
    vec_clear(node->attributes);
    vec_appendAll(node->attributes, attributes);
}

void xml_node_add_child(xml_node *node, xml_node *child) { vec_append(node->children, child); }
void xml_node_remove_child(xml_node *node, xml_node *child) { vec_remove(node->children, child); }
void xml_node_add_attribute(xml_node *node, xml_attr *attr) { vec_append(node->attributes, attr); }
void xml_node_remove_attribute(xml_node *node, xml_attr *attr) { vec_remove(node->attributes, attr); }

xml_attr *xml_node_find_attribute(const xml_node *node, const char *name)
{
    // The match is case-sensitive. Nothing here prevents two attributes of one name, and the first
    // one added is found.
    for (uint32_t i = 0; i < vec_size(node->attributes); i++) {
        xml_attr *a = static_cast<xml_attr *>(vec_get(node->attributes, i));
        if (!std::strcmp(a->name, name))
            return a;
    }
    return nullptr;
}

xml_attr *xml_attr_create(const char *name)
{
    xml_attr *a = static_cast<xml_attr *>(mem_alloc(sizeof(xml_attr)));
    a->name = dup_text(name);
    a->value = dup_text("");
    return a;
}

void xml_attr_free(xml_attr *attr)
{
    if (!attr)
        return;
    std::free(attr->name);
    std::free(attr->value);
    std::free(attr);
}

const char *xml_attr_name(const xml_attr *attr) { return attr->name; }
const char *xml_attr_value(const xml_attr *attr) { return attr->value; }
void xml_attr_set_name(xml_attr *attr, const char *name) { replace_text(&attr->name, name); }
void xml_attr_set_value(xml_attr *attr, const char *value) { replace_text(&attr->value, value); }

// ---- Reader -------------------------------------------------------------------

namespace {

// Deeper documents are refused rather than risking the stack; the suite's
// own files nest a few levels.
constexpr int MAX_DEPTH = 512;

struct reader {
    FILE *in;
    bool held = false;      // look-ahead present
    int ahead = 0;
    // Never holds more than three: characters given back while it is not empty were first taken
    // from it.
    int back[4];            // characters given back after a "<" that began no comment
    int nback = 0;

    int raw()
    {
        // Works as a stack, last in first out, which is why fetch gives characters back in reverse
        // order.
        return nback ? back[--nback] : std::getc(in);
    }

    // The next character with comments removed.
    int fetch()
    {
        for (;;) {
            int c = raw();
            if (c != '<')
                return c;
            int seen[3];
            int n = 0;
            // Stops at the first mismatch, which is kept in seen as well. For "<!-x" seen is "!",
            // "-", "x" with n at 3, so n alone does not prove a comment and the test below checks
            // the characters too.
            while (n < 3) {
                seen[n] = raw();
                if (seen[n] != "!--"[n]) {
                    n++;
                    break;
                }
                n++;
            }
            if (n == 3 && seen[0] == '!' && seen[1] == '-' && seen[2] == '-') {
                // p1 and p2 are the last two characters inside the comment. They start at 0 so
                // that the two dashes opening the comment cannot also serve to close it.
                int p1 = 0, p2 = 0;
                for (;;) {
                    int d = raw();
                    if (d == EOF)
                        return EOF;
                    if (p1 == '-' && p2 == '-' && d == '>')
                        break;
                    p1 = p2;
                    p2 = d;
                }
                continue;
            }
            // Gives back x, "-", "!" in that order, so that raw returns "!", "-", "x" again. End
            // of file is not given back.
            while (n > 0) {
                if (seen[n - 1] != EOF)
                    back[nback++] = seen[n - 1];
                n--;
            }
            return '<';
        }
    }

    int peek()
    {
        // Entities are not decoded here: peek shows the "&" while take would return the decoded
        // character. Callers that test peek for "<" therefore see real markup only.
        if (!held) {
            ahead = fetch();
            held = true;
        }
        return ahead;
    }

    // Takes one character; entities are decoded and flagged, so that a
    // decoded quote or "<" never ends a value or starts a tag.
    int take(bool *entity = nullptr)
    {
        int c = held ? ahead : fetch();
        held = false;
        if (entity)
            *entity = false;
        if (c != '&')
            return c;
        if (entity)
            *entity = true;
        // Ten characters and the terminator. They come from raw because the "&" was the only
        // look-ahead, so the entity name is next in the input.
        char name[11];
        int n = 0;
        bool closed = false;
        while (n < 10) {
            int d = raw();
            if (d == EOF)
                break;
            if (d == ';') {
                closed = true;
                break;
            }
            name[n++] = static_cast<char>(d);
        }
        name[n] = '\0';
        if (closed) {
            if (!std::strcmp(name, "gt"))
                return '>';
            if (!std::strcmp(name, "lt"))
                return '<';
            if (!std::strcmp(name, "quot"))
                return '"';
            if (!std::strcmp(name, "apos"))
                return '\'';
            if (!std::strcmp(name, "amp"))
                return '&';
        }
        // An unknown name, or one without ";" within ten characters, turns into a single "~"; the
        // characters read for it are gone.
        return '~';
    }

    void skip_space()
    {
        int c;
        while ((c = peek()) != EOF && std::isspace(c))
            take();
    }

    std::string read_name()
    {
        skip_space();
        std::string s;
        int c;
        // The stopping character stays in the look-ahead for the caller. take decodes entities, so
        // names escaped by put_escaped come back unchanged. An empty result means that no name was
        // there.
        while ((c = peek()) != EOF && c != '=' && c != '>' && c != '/' && !std::isspace(c))
            s += static_cast<char>(take());
        return s;
    }

    xml_node *element(int depth);
};

std::string trimmed(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        b++;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        e--;
    return s.substr(b, e - b);
}

// Parses one element after its "<" was taken; null (with everything built
// so far freed) when the input is not accepted.
xml_node *reader::element(int depth)
{
    // The root is at depth 0, so an element at depth 512 is still parsed.
    if (depth > MAX_DEPTH)
        return nullptr;
    std::string name = read_name();
    if (name.empty())
        return nullptr;
    xml_node *node = xml_node_create(name.c_str());
    // Enough for every error below, because attributes and children are attached to node before
    // parsing goes on. An attribute added only after its value was read would leak on a bad quote.
    auto fail = [node]() -> xml_node * {
        xml_node_free_tree(node);
        return nullptr;
    };
    for (;;) {
        skip_space();
        int c = peek();
        if (c == EOF)
            return fail();
        if (c == '/') {
            take();
            bool ent;
            // ent rejects a ">" written as an entity, which must not close a tag.
            if (take(&ent) != '>' || ent)
                return fail();
            return node;
        }
        if (c == '>') {
            take();
            break;
        }
        std::string an = read_name();
        if (an.empty())
            return fail();
        xml_attr *attr = xml_attr_create(an.c_str());
        xml_node_add_attribute(node, attr);
        // Without "=" the attribute keeps its empty value. The "=" must follow the name directly:
        // after a space, the next round meets "=" where a name should start, gets an empty name
        // and fails.
        if (peek() == '=') {
            take();
            bool ent;
            int q = take(&ent);
            if (ent || (q != '"' && q != '\''))
                return fail();
            std::string value;
            for (;;) {
                int d = take(&ent);
                // Only the same quote that opened the value closes it, so the other kind may
                // appear inside. End of input also leaves this loop, and the outer loop then sees
                // it and fails.
                if (d == EOF || (d == q && !ent))
                    break;
                value += static_cast<char>(d);
            }
            xml_attr_set_value(attr, value.c_str());
        }
    }
    std::string text;
    for (;;) {
        int c = peek();
        if (c == EOF)
            return fail();
        if (c != '<') {
            // Text before, between and after children gathers in one string, so its position
            // relative to the children is not kept.
            text += static_cast<char>(take());
            continue;
        }
        take();
        if (peek() == '/') {
            take();
            break;
        }
        xml_node *child = element(depth + 1);
        if (!child)
            return fail();
        xml_node_add_child(node, child);
    }
    std::string end = read_name();
    bool ent;
    // The end name must equal the start name, and no space may stand before the ">", since take
    // would return that space.
    if (take(&ent) != '>' || ent || end != name)
        return fail();
    // Only the outer white space goes; line breaks and spaces inside the text remain.
    xml_node_set_text(node, trimmed(text).c_str());
    return node;
}

}  // namespace

xml_node *xml_read(FILE *in)
{
    if (!in)
        return nullptr;
    static const char decl[] = "<?xml version=\"1.";
    char line[256];
    // The whole first line is consumed, so the root has to start on the next one. sizeof decl - 1
    // leaves out the terminator, making this a prefix test that takes any version starting with
    // "1.".
    if (!std::fgets(line, sizeof line, in) || std::strncmp(line, decl, sizeof decl - 1))
        return nullptr;
    reader r;
    r.in = in;
    bool ent;
    // White space before the root is refused here, while a comment has already been removed by
    // fetch. Nothing after the root element is read.
    if (r.take(&ent) != '<' || ent)
        return nullptr;
    return r.element(0);
}

// ---- Writer -------------------------------------------------------------------

static bool put_escaped(const char *s, FILE *out)
{
    for (; *s; s++) {
        const char *rep = nullptr;
        // The apostrophe needs no escape because xml_write_node puts values in double quotes.
        switch (*s) {
        case '&': rep = "&amp;"; break;
        case '<': rep = "&lt;"; break;
        case '>': rep = "&gt;"; break;
        case '"': rep = "&quot;"; break;
        default: break;
        }
        if (rep ? std::fputs(rep, out) < 0 : std::putc(*s, out) == EOF)
            return false;
    }
    return true;
}

static bool put_indent(int depth, FILE *out)
{
    for (int i = 0; i < depth; i++)
        if (std::fputs("  ", out) < 0)
            return false;
    return true;
}

bool xml_write_node(const xml_node *node, FILE *out, int depth)
{
    bool ok = put_indent(depth, out) && std::fputs("<", out) >= 0 && put_escaped(node->name, out);
    uint32_t nattr = vec_size(node->attributes);
    for (uint32_t i = 0; ok && i < nattr; i++) {
        const xml_attr *a = static_cast<const xml_attr *>(vec_get(node->attributes, i));
        // The chain stops at the first failed write, so false can leave a partly written element
        // in out.
        ok = std::fputs(" ", out) >= 0 && put_escaped(a->name, out) && std::fputs("=\"", out) >= 0 &&
             put_escaped(a->value, out) && std::fputs("\"", out) >= 0;
    }
    if (!ok)
        return false;
    uint32_t nchild = vec_size(node->children);
    if (nchild == 0 && !*node->text)
        return std::fputs("/>\n", out) >= 0;
    if (std::fputs(">", out) < 0 || !put_escaped(node->text, out))
        return false;
    // All text is written before the children, so the line breaks and indents of the layout come
    // after it and are trimmed off when the file is read back. Text with white space of its own at
    // either end loses it the same way.
    if ((depth == 0 || nattr) && std::fputs("\n", out) < 0)
        return false;
    for (uint32_t i = 0; i < nchild; i++)
        if (!xml_write_node(static_cast<const xml_node *>(vec_get(node->children, i)), out, depth + 1))
            return false;
    // Matches the line break above: without attributes no indent is written before the end tag,
    // and at depth 0 the indent is empty.
    if (nattr && !put_indent(depth, out))
        return false;
    return std::fputs("</", out) >= 0 && put_escaped(node->name, out) && std::fputs(">\n", out) >= 0;
}

bool xml_write(const xml_node *root, FILE *out)
{
    // Kept on a line of its own and starting with the prefix that xml_read checks, as that
    // function discards the entire first line.
    if (std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", out) < 0)
        return false;
    return xml_write_node(root, out, 0);
}
