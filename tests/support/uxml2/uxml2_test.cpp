/*
 * Checks the XML tree library by building or parsing trees, writing them to memory and comparing
 * the exact text. Input goes through parse(), which presents a string as a read stream, and output
 * comes back through written(), which collects what xml_write sends to a stream. child() and
 * nchildren() look into a tree without changing it. The tests share no state, and each one frees
 * the nodes it made or detached.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/uxml2.h"

namespace {

// A memory stream over a text, as the reader sees a file.
struct Mem {
    // The stream reads the string's own buffer, so the string must outlive this object. Mode "r"
    // never writes to it, which is what makes the const_cast acceptable.
    FILE *f;
    explicit Mem(const std::string &text) : f(fmemopen(const_cast<char *>(text.data()), text.size(), "r")) {}
    ~Mem() { std::fclose(f); }
};

xml_node *parse(const std::string &text)
{
    // fmemopen may refuse a size of zero, and ~Mem would then close a null stream; an empty text
    // therefore tests the reader's answer to a null stream.
    if (text.empty())
        return xml_read(nullptr);
    std::string copy = text;
    Mem m(copy);
    return xml_read(m.f);
}

// Returns the bytes xml_write produced, and through ok, if given, whether it reported success.
std::string written(const xml_node *root, bool *ok = nullptr)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    bool r = xml_write(root, f);
    // open_memstream guarantees buf and len only after a flush or close, so the stream is closed
    // before they are read. The buffer then belongs to the caller.
    std::fclose(f);
    if (ok)
        *ok = r;
    std::string s(buf, len);
    std::free(buf);
    return s;
}

// The vector is the caller's to destroy but the nodes stay with their tree, so the returned
// pointer is good until that tree is freed.
const xml_node *child(const xml_node *n, uint32_t i)
{
    vector *v = xml_node_children(n);
    auto *c = static_cast<const xml_node *>(vec_get(v, i));
    vec_destroy(v);
    return c;
}

uint32_t nchildren(const xml_node *n)
{
    vector *v = xml_node_children(n);
    uint32_t k = vec_size(v);
    vec_destroy(v);
    return k;
}

const std::string DECL = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

}  // namespace

TEST(Uxml2, WriterLayoutIsExactAndReadsBack)
{
    xml_node *root = xml_node_create("package");
    xml_node *content = xml_node_create("content");
    xml_attr *stamp = xml_attr_create("datestamp");
    // Holds all five special characters; the expected output escapes each of them except the
    // apostrophe.
    xml_attr_set_value(stamp, "12 & \"q\" <'>");
    xml_node_add_attribute(content, stamp);
    xml_node *file = xml_node_create("file");
    xml_attr *name = xml_attr_create("name");
    xml_attr_set_value(name, "d/a.txt");
    xml_node_add_attribute(file, name);
    xml_node *hash = xml_node_create("hash");
    xml_node_set_text(hash, "ab<c>");
    xml_node_add_child(file, hash);
    xml_node_add_child(content, file);
    xml_node_add_child(content, xml_node_create("empty"));
    xml_node *wa = xml_node_create("withattr");
    // No value is set, and the writer must still give the attribute an empty pair of quotes.
    xml_node_add_attribute(wa, xml_attr_create("k"));
    xml_node_add_child(content, wa);
    xml_node *plain = xml_node_create("plain");
    xml_node_add_child(plain, xml_node_create("leaf"));
    xml_node_add_child(content, plain);
    xml_node_add_child(root, content);

    bool ok = false;
    std::string text = written(root, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(text, DECL +
                        "<package>\n"
                        "  <content datestamp=\"12 &amp; &quot;q&quot; &lt;'&gt;\">\n"
                        "    <file name=\"d/a.txt\">\n"
                        "      <hash>ab&lt;c&gt;</hash>\n"
                        "    </file>\n"
                        "    <empty/>\n"
                        "    <withattr k=\"\"/>\n"
                        "    <plain>      <leaf/>\n"
                        "</plain>\n"
                        "  </content>\n"
                        "</package>\n");

    xml_node *back = parse(text);
    ASSERT_NE(back, nullptr);
    // A second write must give the same bytes, so the layout's line breaks and indentation must
    // not come back as node text.
    EXPECT_EQ(written(back), text);
    const xml_node *c = child(back, 0);
    EXPECT_STREQ(xml_attr_value(xml_node_find_attribute(c, "datestamp")), "12 & \"q\" <'>");
    EXPECT_EQ(xml_node_find_attribute(c, "Datestamp"), nullptr);
    EXPECT_STREQ(xml_node_text(child(child(c, 0), 0)), "ab<c>");
    EXPECT_EQ(nchildren(child(c, 1)), 0u);
    xml_node_free_tree(back);
    xml_node_free_tree(root);
}

TEST(Uxml2, ReaderTextCommentsAndEntities)
{
    // The text is joined around the child and the comment: "one " and " two" give two spaces,
    // &foo; and &#65; each become "~", &lt; becomes "<", and blanks at both ends are dropped. The
    // <d> inside the comment is no child, so only c counts.
    xml_node *r = parse("<?xml version=\"1.0\"?>\n<!-- lead -->"
                        "<r a='x&apos;y' b=\"1\">  one <c/> two<!-- <d> --> &foo;&#65;&lt; </r>");
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(xml_node_name(r), "r");
    EXPECT_STREQ(xml_node_text(r), "one  two ~~<");
    EXPECT_EQ(nchildren(r), 1u);
    EXPECT_STREQ(xml_attr_value(xml_node_find_attribute(r, "a")), "x'y");
    xml_node_free_tree(r);

    // A value attribute without "=" reads with an empty value.
    r = parse("<?xml version=\"1.1\"?>\n<r flag/>");
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(xml_attr_value(xml_node_find_attribute(r, "flag")), "");
    xml_node_free_tree(r);
}

TEST(Uxml2, MalformedInputGivesNoTree)
{
    const char *cases[] = {
        "",                                              // no stream
        "not xml at all\n",
        "<?xml version=\"2.0\"?>\n<r/>",
        "<?xml version=\"1.0\"?>\n\n<r/>",               // blank line before the root
        "<?xml version=\"1.0\"?>\n <r/>",
        "<?xml version=\"1.0\"?>\n<r></s>",
        "<?xml version=\"1.0\"?>\n<r></R>",
        "<?xml version=\"1.0\"?>\n<r><c></r>",
        "<?xml version=\"1.0\"?>\n<r>text",
        "<?xml version=\"1.0\"?>\n<r a=x/>",
        "<?xml version=\"1.0\"?>\n<r a=\"x",
        "<?xml version=\"1.0\"?>\n<r/x>",
        "<?xml version=\"1.0\"?>\n<>",
        "<?xml version=\"1.0\"?>\n<r =\"1\"/>",
        "<?xml version=\"1.0\"?>\n<r a=&quot;x&quot;/>",  // an entity is no quote
        "<?xml version=\"1.0\"?>\n<r>&lt;/r>",           // nor the start of a tag
        "<?xml version=\"1.0\"?>\n<!-- open",
        "<?xml version=\"1.0\"?>\n<r><!-- open</r>",
    };
    for (const char *text : cases) {
        xml_node *r = parse(text);
        EXPECT_EQ(r, nullptr) << text;
        // On the passing path r is null here, so this also requires xml_node_free_tree to accept
        // null.
        xml_node_free_tree(r);
    }
}

TEST(Uxml2, DeepNestingIsRefusedNotCrashed)
{
    // The tags are never closed, so null is the right answer at any depth; what matters is that
    // the reader returns at all.
    std::string deep = "<?xml version=\"1.0\"?>\n";
    for (int i = 0; i < 100000; i++)
        deep += "<a>";
    EXPECT_EQ(parse(deep), nullptr);
    // A properly closed tree of 100 levels must still be read, so a depth limit may not be set
    // below that.
    std::string fine = "<?xml version=\"1.0\"?>\n";
    for (int i = 0; i < 100; i++)
        fine += "<a>";
    for (int i = 0; i < 100; i++)
        fine += "</a>";
    xml_node *r = parse(fine);
    EXPECT_NE(r, nullptr);
    xml_node_free_tree(r);
}

TEST(Uxml2, TreeEditing)
{
    xml_node *n = xml_node_create("n");
    xml_node *a = xml_node_create("a"), *b = xml_node_create("b");
    xml_node_add_child(n, a);
    xml_node_add_child(n, b);
    // Removing only detaches: a stays alive and is put back below.
    xml_node_remove_child(n, a);
    EXPECT_EQ(nchildren(n), 1u);
    EXPECT_EQ(child(n, 0), b);
    vector *v = VEC_CREATE();
    vec_append(v, a);
    // The nodes are taken over, not the vector, which is destroyed right after. b drops out of the
    // tree without being freed, so the test frees it itself.
    xml_node_set_children(n, v);
    vec_destroy(v);
    EXPECT_EQ(child(n, 0), a);
    EXPECT_EQ(nchildren(n), 1u);
    xml_node_free(b);
    xml_attr *x = xml_attr_create("x");
    xml_node_add_attribute(n, x);
    xml_node_remove_attribute(n, x);
    EXPECT_EQ(xml_node_find_attribute(n, "x"), nullptr);
    xml_attr_free(x);
    xml_node_set_name(n, "m");
    EXPECT_STREQ(xml_node_name(n), "m");
    xml_node_free_tree(n);
}

TEST(Uxml2, FailedWriteIsReported)
{
    xml_node *n = xml_node_create("n");
    FILE *f = std::fopen("/dev/full", "w");
    ASSERT_NE(f, nullptr);
    // Writes to /dev/full fail for lack of space. Without buffering the error arises inside
    // xml_write; otherwise so short a text might fail only at fclose, after the result was
    // returned.
    std::setvbuf(f, nullptr, _IONBF, 0);
    EXPECT_FALSE(xml_write(n, f));
    std::fclose(f);
    xml_node_free_tree(n);
}
