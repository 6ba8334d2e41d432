/*
 * Writes complete HTML pages through the library and compares the resulting files byte for byte,
 * so any change of markup, spacing or line ends shows up here. The page calls take no handle: they
 * act on the page opened last, which makes the order open, write, close part of each test, and
 * files are read after html_close(). The fixture supplies a temporary directory and diverts alerts
 * into a list. A failure that ends the process is tested through a separate probe program.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/alert.h"
#include "support/html.h"
#include "tests/tools/run/run.h"

using wextest::read_file;
using wextest::TempDir;
using wextest::write_file;

namespace {

// This is global because the hook is a plain function with no argument to carry an object; SetUp()
// empties it for each test.
std::vector<std::string> g_alerts;
void collect(const char *line) { g_alerts.push_back(line); }

class Html : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_alerts.clear();
        alert_set_output_hook(collect);
    }
    // Takes the hook out again so that later output is not collected here.
    void TearDown() override { alert_set_output_hook(nullptr); }
    TempDir tmp;
};

// Ends the ordinary pages. The outer frameset page closes without "</BODY>" and is compared in
// full instead.
const std::string BODY_END = "</BODY>\n</HTML>\n";

}  // namespace

TEST_F(Html, FramesetHeadingsAndTableOfContents)
{
    std::string page = tmp.file("r.html");
    ASSERT_NE(html_open(page.c_str(), "Report", " (t)", "s.css"), nullptr);
    // From here on output goes to "main_r.html" and the contents list to "toc_r.html", both named
    // after the page. The argument is the deepest heading level listed: level 3 below gets neither
    // an anchor nor a contents line.
    html_frameset(2);
    html_frameset(2);   // already framed: nothing more
    html_set_class("c");
    html_heading(1, "Intro");
    html_heading(2, "A<b>");
    html_heading(3, "deep");
    html_close();

    EXPECT_EQ(read_file(page),
              "<HTML>\n<HEAD>\n<TITLE>Report (t)</TITLE>\n"
              "<LINK rel=stylesheet href=\"s.css\" type=\"text/css\">\n</HEAD>\n<BODY>\n"
              "<frameset rows=\"15%,85%\"><frame name =\"toc\" src=\"toc_r.html\" />"
              "<frame name =\"main\" src=\"main_r.html\" /></frameset></HTML>\n");
    EXPECT_EQ(read_file(tmp.file("main_r.html")),
              "<HTML>\n<HEAD>\n<LINK rel=stylesheet href=\"s.css\" type=\"text/css\">\n</HEAD>\n<BODY>\n"
              "<a name=\"0\"><h1 class=\"c\">Intro</h1>\n"
              "<a name=\"1\"><h2 class=\"c\">A&lt;b&gt;</h2>\n"
              "<h3 class=\"c\">deep</h3>\n" +
                  BODY_END);
    // The count is the number the next heading would get, 2 after the anchors 0 and 1. It is
    // padded, so "  2" here and " 12" in the next test take the same room.
    EXPECT_EQ(read_file(tmp.file("toc_r.html")),
              "<!-- labelCnt:  2: -->\n<i>Table of Contents</i><br>\n"
              "  <a class=\"c\" HREF=\"main_r.html#0\"target=\"main\">Intro</A><br>\n"
              " &nbsp <a class=\"c\" HREF=\"main_r.html#1\"target=\"main\">A&lt;b&gt;</A><br>\n");
    EXPECT_TRUE(g_alerts.empty());
}

TEST_F(Html, ReopenContinuesTheNumbering)
{
    write_file(tmp.file("main_r.html"), "old\n");
    // Stands for an earlier run that used the labels 0 to 11. The stored 12 must be picked up for
    // the next heading and then replaced by 13, with the old text left in place.
    write_file(tmp.file("toc_r.html"), "<!-- labelCnt: 12: -->\nold toc\n");
    html_reopen(tmp.file("r.html").c_str());
    html_frameset(1);
    html_heading(1, "Next");
    html_close();
    // Reopening appends: no second page header is written, and the old text stays in front.
    EXPECT_EQ(read_file(tmp.file("main_r.html")),
              "old\n<a name=\"12\"><h1 class=\"\">Next</h1>\n" + BODY_END);
    EXPECT_EQ(read_file(tmp.file("toc_r.html")),
              "<!-- labelCnt: 13: -->\nold toc\n"
              "  <a class=\"\" HREF=\"main_r.html#12\"target=\"main\">Next</A><br>\n");
}

TEST_F(Html, BareNameHasNoTableOfContents)
{
    // With a null buffer the C library allocates the result here, hence the free() below.
    char *cwd = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(tmp.path().c_str()), 0);
    html_open("r.html", nullptr, nullptr, nullptr);
    html_frameset(2);
    html_heading(1, "H");
    html_close();
    // Going back comes before the checks on the results, since a fatal assertion there would leave
    // later tests in the temporary directory.
    ASSERT_EQ(chdir(cwd), 0);
    std::free(cwd);
    // The contents file cannot be opened, which is reported once and does not stop the page.
    ASSERT_EQ(g_alerts.size(), 1u);
    EXPECT_NE(g_alerts[0].find("Could not open file toc_r.html"), std::string::npos) << g_alerts[0];
    EXPECT_FALSE(wextest::file_exists(tmp.file("toc_r.html")));
    // Without a contents list the heading is written with no anchor.
    EXPECT_EQ(read_file(tmp.file("main_r.html")),
              "<HTML>\n<HEAD>\n</HEAD>\n<BODY>\n<h1 class=\"\">H</h1>\n" + BODY_END);
}

TEST_F(Html, TablesBarsAndCharacters)
{
    std::string page = tmp.file("p.html");
    html_open(page.c_str(), nullptr, nullptr, nullptr);
    // The argument is the number of cells in a row: "1" and "two" fill the first, and "x" opens
    // the second. The closing tag of a cell is held back until the next cell or the end of the
    // table, which is how the nested table lands inside the "x" cell.
    html_table_begin(2);
    html_cell("%d", 1);
    html_cell("%s", "two");
    html_cell("x");
    html_table_begin(1);   // nested table keeps the outer row state
    html_cell("in");
    html_table_end();
    html_cell("y");
    html_table_end();
    html_table_end();      // no table left: nothing
    // Gives the width of the bar in percent and the height that its cells repeat.
    html_bar_begin(50, 8);
    html_bar_cell(12.5, "red");
    html_bar_end();
    for (char c : std::string("a b\nx<y>z&\""))
        html_putc(c);
    html_printf("%d", 5);  // a pending blank is not written before a "%" format
    // This blank is held back, and the plain text after it brings it out as "&nbsp w".
    html_putc(' ');
    html_printf("w");
    // A count of 3 gives two "&nbsp" between plain blanks, and the count of 2 below gives one.
    html_nbsp(3);
    char *s = html_nbsp_string(2);
    EXPECT_STREQ(s, " &nbsp ");
    std::free(s);
    html_br();
    html_close();
    EXPECT_EQ(read_file(page),
              "<HTML>\n<HEAD>\n</HEAD>\n<BODY>\n"
              "<table class=\"\">\n<tr><td>1</td><td>two</td></tr>\n<tr><td>x"
              "<table class=\"\">\n<tr><td>in</td></table>\n</td><td>y</td></table>\n"
              "<table border=\"0\" cellspacing=\"0\" width=\"50%\">\n<tr>\n"
              "<td bgcolor=\"red\" width=\"12.500000%\" height=\"8\"></td>\n</tr>\n</table>\n"
              "a&nbsp b<BR>\n x&lsaquo  y&rsaquo  z&amp;&quot;5&nbsp w &nbsp&nbsp <br>\n" +
                  BODY_END);
}

TEST_F(Html, OutsideTextsAreEscapedMarkupIsKept)
{
    std::string page = tmp.file("p.html");
    html_open(page.c_str(), "<t>", nullptr, nullptr);
    html_set_class("k\"x");
    // Address and text are escaped, but the second argument is written as it stands, so a caller
    // must pass finished attributes there.
    html_link("a.html?x=1&y=\"2\"", " target=\"f\"", "<script>");
    html_link_blank("b.html", "B & C");
    html_image("/img/a\"b.png");
    html_image_titled("i.png", "<T>");
    html_anchor("n<1>");
    // html_printf() does not escape what it formats; text from outside has to go through
    // html_escape() or a function such as html_link_text() first.
    html_printf("%s", html_link_text("c.html", "", "in text"));   // markup placed into formatted text
    char arg0[] = "cc", arg1[] = "<script>alert(1)</script>", arg2[] = "a&b";
    char *args[] = {arg0, arg1, arg2};
    html_cmdline_section(args, 3, "tool<x>");
    html_close();
    // The single quote stays as it is; the attributes written here are enclosed in double quotes.
    EXPECT_STREQ(html_escape("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c'");
    EXPECT_EQ(read_file(page),
              "<HTML>\n<HEAD>\n<TITLE>&lt;t&gt;</TITLE>\n</HEAD>\n<BODY>\n"
              "<a class=\"k&quot;x\" HREF=\"a.html?x=1&amp;y=&quot;2&quot;\" target=\"f\">&lt;script&gt;</A>\n"
              "<a class=\"k&quot;x\" HREF=\"b.html\" target=\"_blank\">B &amp; C</A>\n"
              "<img class=\"k&quot;x\" src=\"file:///img/a&quot;b.png\" border = \"0\">"
              "<img class=\"k&quot;x\" src=\"file://i.png\" title=\"&lt;T&gt;\" border = \"0\">"
              "<a name=\"n&lt;1&gt;\">"
              "<a class=\"k&quot;x\" HREF=\"c.html\">in text</A>"
              "<a name=\"CLA\"><h2 class=\"k&quot;x\">Command Line Arguments for tool&lt;x&gt;</h2>\n"
              "<code>cc</code><br>\n<code>&lt;script&gt;alert(1)&lt;/script&gt;</code><br>\n"
              "<code>a&amp;b</code><br>\n" +
                  BODY_END);
}

// The failure ends the process with status 1, so it must happen in a child or it would end the
// test run itself.
TEST(HtmlProcess, UncreatablePageIsFatal)
{
    TempDir tmp;
    std::string page = tmp.file("no/such/dir/r.html");
    auto r = wextest::run({std::string(WEX_TEST_BIN_DIR) + "/wex-probe-cg", "html-open", page});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Could not open file " + page), std::string::npos) << r.err;
}
