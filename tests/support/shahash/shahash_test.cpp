/*
 * Checks the SHA-1, SHA-256 and MD5 functions and the checksum lists and XML manifests built on
 * file hashes. Digest tests call the library directly with known inputs, while list and manifest
 * tests mostly run a separate probe program in a temporary directory and compare its printed 1 or
 * 0. The usual path is to build a small tree, have the probe record its hashes, verify them, then
 * change a file and expect the verification to fail. Helpers at the top run the probe, put
 * directory results into a fixed order and write manifests by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "support/osdep.h"
#include "tests/tools/run/run.h"
#include "support/shahash.h"

using wextest::read_file;
using wextest::TempDir;
using wextest::write_file;

namespace {

// Being a process of its own, the probe can be given any working directory, and can exit with an
// error without ending the test program.
const std::string probe = std::string(WEX_TEST_BIN_DIR) + "/wex-probe-drv";

const char *const HASH_A = "87428fc522803d31065e7bce3cf03fe475096631e5e07bbd7a0fde60c4cf25c7";   // "a\n"
const char *const HASH_B = "0263829989b6fd954f72baaf2fc64bc2e2f01d692d4de72986ea808f6e99813f";   // "b\n"
const char *const HASH_C = "a3a5e715f0cc574a73c3f9bebb6bc24f32ffd5b67b387244c2c909da779a1478";   // "c\n"

// Runs a probe command in dir; its printed answer.
std::string probe_in(const std::string &dir, std::vector<std::string> args, int *status = nullptr)
{
    // The arguments were taken by value, so putting the program's path in front leaves the
    // caller's vector alone.
    args.insert(args.begin(), probe);
    wextest::RunOptions o;
    o.cwd = dir;
    auto r = wextest::run(args, o);
    // A caller that passes a status pointer judges the exit status itself. Without one, a non-zero
    // status fails the test and shows the probe's error output.
    if (status)
        *status = r.status;
    else
        EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// Sorting makes results comparable although a directory walk has no fixed order. Text after the
// last line end is dropped: "a\nb" gives only "a".
std::vector<std::string> sorted_lines(const std::string &text)
{
    std::vector<std::string> r;
    size_t pos = 0, nl;
    while ((nl = text.find('\n', pos)) != std::string::npos) {
        r.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    std::sort(r.begin(), r.end());
    return r;
}

// Names come in directory order. A directory that cannot be opened gives an empty result, so check
// the size before indexing.
std::vector<std::string> dir_names(const std::string &dir)
{
    std::vector<std::string> r;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                r.push_back(e->d_name);
        closedir(d);
    }
    return r;
}

// T/sub/b.txt and an empty T/empty: one file, so the walk order is fixed.
void small_tree(const TempDir &tmp)
{
    // Creating T/sub also creates T. The empty directory is there to show that directories
    // themselves leave no entry.
    os_mkdir_parents(tmp.file("T/sub").c_str());
    os_mkdir_parents(tmp.file("T/empty").c_str());
    write_file(tmp.file("T/sub/b.txt"), "b\n");
}

std::string manifest_text(const std::string &stamp, const std::vector<std::pair<std::string, std::string>> &files,
                          const std::string &content_extra = "")
{
    // The layout must match the written manifest byte for byte, since one test compares whole
    // files with it. The extra attributes need their own leading blank and must already be
    // escaped, because nothing is escaped here.
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<package>\n  <content datestamp=\"" + stamp + "\"" +
                    content_extra + ">\n";
    for (auto &f : files)
        s += "    <file name=\"" + f.first + "\">\n      <hash>" + f.second + "</hash>\n    </file>\n";
    return s + "  </content>\n</package>\n";
}

}  // namespace

TEST(Digest, PublishedVectors)
{
    struct Case {
        std::string input;
        const char *sha1, *sha256, *md5;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", "D41D8CD98F00B204E9800998ECF8427E"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", "900150983CD24FB0D6963F7D28E17F72"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1", "8215EF0796A20BCAAAE116D3876C664A"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0", "7707D6AE4E027C70EEA2A935C2296F21"},
    };
    for (const Case &c : cases) {
        // Uneven pieces cross the block boundaries at every offset.
        sha1_ctx s1;
        sha256_ctx s2;
        md5_ctx m;
        sha1_init(&s1);
        sha256_init(&s2);
        md5_init(&m);
        // Piece sizes run 1, 2, up to 97 and then start again at 1, because 97 % 97 + 1 = 1. The
        // last piece is cut to what remains. Empty input skips the loop, so the digests are
        // finished straight after their start.
        for (size_t pos = 0, step = 1; pos < c.input.size(); pos += step, step = step % 97 + 1) {
            size_t n = std::min(step, c.input.size() - pos);
            sha1_update(&s1, c.input.data() + pos, n);
            sha256_update(&s2, c.input.data() + pos, n);
            md5_update(&m, c.input.data() + pos, n);
        }
        uint8_t d1[20], d2[32], d5[16];
        sha1_final(&s1, d1);
        sha256_final(&s2, d2);
        // Here the output comes first and the context second, the reverse of the two SHA calls;
        // the MD5 text is also upper case where theirs is lower case.
        md5_final(d5, &m);
        EXPECT_STREQ(sha1_hex(d1), c.sha1) << c.input.size();
        EXPECT_STREQ(sha256_hex(d2), c.sha256) << c.input.size();
        EXPECT_STREQ(md5_hex(d5), c.md5) << c.input.size();
        // The one-call form must agree with the piecewise one.
        md5_digest(c.input.data(), c.input.size(), d5);
        EXPECT_STREQ(md5_hex(d5), c.md5);
    }
}

TEST(Digest, FilesAndStreams)
{
    TempDir tmp;
    std::string big(40000, 'a');   // more than two read blocks
    write_file(tmp.file("big"), big);
    write_file(tmp.file("empty"), "");
    uint8_t d[32];
    // The digest taken in memory is the reference for the one that reads the file block by block.
    sha256_ctx c;
    sha256_init(&c);
    sha256_update(&c, big.data(), big.size());
    sha256_final(&c, d);
    EXPECT_STREQ(sha256_file_hex(tmp.file("big").c_str()), sha256_hex(d));
    EXPECT_STREQ(sha256_file_hex(tmp.file("empty").c_str()),
                 "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_STREQ(sha1_file_hex(tmp.file("empty").c_str()), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    // A missing file gives a null pointer here, unlike the list check further down, where a file
    // that exists but cannot be opened ends the program.
    EXPECT_EQ(sha256_file_hex(tmp.file("missing").c_str()), nullptr);
    EXPECT_EQ(sha1_file(tmp.file("missing").c_str()), nullptr);
}

TEST(Digest, HexTexts)
{
    const std::string h1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
    std::string upper = h1;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    // Both cases of the digits are accepted, but the text made from the bytes is lower case. The
    // returned bytes are allocated for the caller, who must free them.
    for (const std::string &t : {h1, upper}) {
        uint8_t *d = sha1_from_hex(t.c_str());
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(sha1_hex(d), h1.c_str());
        std::free(d);
    }
    const std::string h2 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    uint8_t *d = sha256_from_hex(h2.c_str());
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(sha256_hex(d), h2.c_str());
    std::free(d);

    // Wrong length or a non-hex digit gives nothing (and reads nothing beyond the text).
    const std::string bad1[] = {"", "a9", h1.substr(0, 39), h1 + "0", h1.substr(0, 39) + "g", h2};
    // SHA-1 needs exactly 40 digits. The texts have 0, 2, 39 and 41 characters, then 40 with a "g"
    // at the end, and last a 64-digit SHA-256 text.
    for (const std::string &t : bad1)
        EXPECT_EQ(sha1_from_hex(t.c_str()), nullptr) << t;
    // SHA-256 needs exactly 64 digits. Lengths of 40, 63 and 66 fail, and so do 64 characters with
    // a leading blank or a final "G".
    const std::string bad2[] = {h1, h2.substr(0, 63), h2 + "00", " " + h2.substr(1), h2.substr(0, 63) + "G"};
    for (const std::string &t : bad2)
        EXPECT_EQ(sha256_from_hex(t.c_str()), nullptr) << t;
    EXPECT_EQ(sha1_from_hex(nullptr), nullptr);

    // The first 16 bytes are replaced by 32 letters and a terminator, hence the 33 places. Each
    // half byte becomes 'A' plus its value: 0x3C has halves 3 and 12, giving "DM", and 0x0F gives
    // "AP".
    char buf[33] = {0x3C, 0x00, 0x0F, static_cast<char>(0xF0)};
    EXPECT_STREQ(md5_hex_inplace(buf), "DMAAAPPAAAAAAAAAAAAAAAAAAAAAAAAA");
    uint8_t bytes[200];
    std::memset(bytes, 0xAB, sizeof bytes);
    // The result is cut at 127 bytes, 254 digits, so longer input loses its end without any error.
    EXPECT_EQ(std::strlen(hex_string(bytes, sizeof bytes)), 254u);
    EXPECT_STREQ(hex_string(bytes, 2), "ABAB");
}

TEST(ChecksumList, SmallTreeBytesAndStyles)
{
    TempDir tmp;
    small_tree(tmp);
    EXPECT_EQ(probe_in(tmp.path(), {"sha-list", "T", "list.txt"}), "1\n");
    EXPECT_EQ(read_file(tmp.file("list.txt")), std::string(HASH_B) + " *T/sub/b.txt\n");

    // The style word picks the separator of recorded paths only.
    vector *list = VEC_CREATE();
    // The third argument is the directory to read, the fourth the prefix put into the recorded
    // paths. With no style flag the separator is a backslash; the symbolic link test passes
    // OS_FLAG_POSIX and gets slashes.
    sha_hash_tree(0, list, tmp.file("T").c_str(), "T");
    ASSERT_EQ(vec_size(list), 1u);
    auto *e = static_cast<sha_hash_entry *>(vec_get(list, 0));
    EXPECT_STREQ(e->path, "T\\sub\\b.txt");
    EXPECT_STREQ(e->hash, HASH_B);
    // The entries came from the tree walk, so they are released together with the list, and e must
    // not be used afterwards.
    sha_free_entries(list);

    // Several files: one line each, in the order the directory gives them.
    write_file(tmp.file("T/a.txt"), "a\n");
    write_file(tmp.file("T/sub/c.txt"), "c\n");
    EXPECT_EQ(probe_in(tmp.path(), {"sha-list", "T", "list.txt"}), "1\n");
    // Lines start with the digest, so sorting them orders by hash and not by path: 02..., 87...,
    // a3...
    EXPECT_EQ(sorted_lines(read_file(tmp.file("list.txt"))),
              (std::vector<std::string>{std::string(HASH_B) + " *T/sub/b.txt", std::string(HASH_A) + " *T/a.txt",
                                        std::string(HASH_C) + " *T/sub/c.txt"}));
    // A list that cannot be written is reported as 0 while the probe still exits with status 0,
    // which probe_in checks.
    EXPECT_EQ(probe_in(tmp.path(), {"sha-list", "T", "no/such/dir/list.txt"}), "0\n");
}

TEST(ChecksumList, Verification)
{
    TempDir tmp;
    small_tree(tmp);
    write_file(tmp.file("T/a.txt"), "a\n");
    const std::string b = std::string(HASH_B), a = std::string(HASH_A);
    std::string upper = b;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    // One bad line is enough to turn the answer to 0, even after a good one. Digests are compared
    // as text, so upper case does not match, and a list without entries counts as a failure.
    struct Case {
        const char *what;
        std::string list;
        const char *answer;
    } cases[] = {
        {"written form", b + " *T/sub/b.txt\n" + a + " *T/a.txt\n", "1\n"},
        {"two blanks, no star", b + "  T/sub/b.txt\n", "1\n"},
        {"no line end", b + " *T/sub/b.txt", "1\n"},
        {"upper-case digest", upper + " *T/sub/b.txt\n", "0\n"},
        {"wrong digest", a + " *T/sub/b.txt\n", "0\n"},
        {"missing file", b + " *T/sub/b.txt\n" + b + " *T/gone.txt\n", "0\n"},
        {"line without a blank", b + " *T/sub/b.txt\nrubbish\n", "0\n"},
        {"empty list", "", "0\n"},
        {"no path", b + " \n", "0\n"},
    };
    for (const Case &c : cases) {
        write_file(tmp.file("list.txt"), c.list);
        EXPECT_EQ(probe_in(tmp.path(), {"sha-verify-list", "-", "list.txt"}), c.answer) << c.what;
    }
    // A list file that does not exist is an ordinary 0, not an error exit.
    EXPECT_EQ(probe_in(tmp.path(), {"sha-verify-list", "-", "nolist.txt"}), "0\n");

    // From elsewhere with a base directory; relative list name read before the change.
    write_file(tmp.file("list.txt"), b + " *sub/b.txt\n");
    // The list lies beside T and its path exists only below T, so a 1 needs both: the list name
    // taken from the starting directory and the entry from the base.
    EXPECT_EQ(probe_in(tmp.path(), {"sha-verify-list", "T", "list.txt"}), "1\n");
    EXPECT_EQ(probe_in(tmp.path(), {"sha-verify-list", "nodir", "list.txt"}), "0\n");

    // A written list verifies until a file changes.
    EXPECT_EQ(probe_in(tmp.path(), {"sha-list", "T", "list.txt"}), "1\n");
    EXPECT_EQ(probe_in(tmp.path(), {"sha-verify-list", "-", "list.txt"}), "1\n");
    // Only the content changes; the path in the list still exists, so the 0 comes from the digest.
    write_file(tmp.file("T/a.txt"), "changed\n");
    EXPECT_EQ(probe_in(tmp.path(), {"sha-verify-list", "-", "list.txt"}), "0\n");
}

TEST(ChecksumList, ListedFileThatCannotBeOpenedEndsTheProgram)
{
    // A socket exists but cannot be opened as a file, even by root.
    TempDir tmp;
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = tmp.file("sock");
    // The address structure holds the path in a fixed array. Strictly less leaves room for the
    // terminator that strcpy writes.
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, path.c_str());
    // Binding is what creates the socket in the file system under this path.
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    write_file(tmp.file("list.txt"), std::string(HASH_B) + " *sock\n");
    // The run is started directly because probe_in returns only the output, and this test also
    // compares the error text.
    wextest::RunOptions o;
    o.cwd = tmp.path();
    auto r = wextest::run({probe, "sha-verify-list", "-", "list.txt"}, o);
    close(s);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "!! Cannot open file \"sock\"\n");
    EXPECT_EQ(r.out, "");
}

TEST(ChecksumList, SymbolicLinksAreNotWalked)
{
    TempDir tmp;
    os_mkdir_parents(tmp.file("T/d").c_str());
    write_file(tmp.file("T/d/f.txt"), "a\n");
    // Following this link from T/d leads back to T, so a walk that entered linked directories
    // would not come to a natural end.
    ASSERT_EQ(symlink("..", tmp.file("T/d/up").c_str()), 0);          // a cycle
    ASSERT_EQ(symlink(tmp.file("T").c_str(), tmp.file("T/self").c_str()), 0);
    ASSERT_EQ(symlink("d/f.txt", tmp.file("T/lf").c_str()), 0);      // a link to a file counts as the file
    // A link without a target must be passed over without an entry or an error.
    ASSERT_EQ(symlink("nowhere", tmp.file("T/dangling").c_str()), 0);
    ASSERT_EQ(mkfifo(tmp.file("T/fifo").c_str(), 0600), 0);           // would block a reader
    vector *list = VEC_CREATE();
    sha_hash_tree(OS_FLAG_POSIX, list, tmp.file("T").c_str(), "T");
    std::vector<std::string> got;
    // Paths and hashes are copied into strings before the entries are freed, then sorted because
    // the walk order is not fixed.
    for (uint32_t i = 0; i < vec_size(list); i++) {
        auto *e = static_cast<sha_hash_entry *>(vec_get(list, i));
        got.push_back(std::string(e->path) + " " + e->hash);
    }
    sha_free_entries(list);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{std::string("T/d/f.txt ") + HASH_A, std::string("T/lf ") + HASH_A}));
}

TEST(ChecksumList, CheckEntries)
{
    TempDir tmp;
    write_file(tmp.file("a"), "a\n");
    std::string pa = tmp.file("a"), pm = tmp.file("missing");
    // The entries only borrow the text of pa and pm, which therefore have to outlive them.
    sha_hash_entry good{pa.c_str(), HASH_A}, wrong{pa.c_str(), HASH_B}, missing{pm.c_str(), HASH_A},
        empty{"", HASH_A}, none{nullptr, HASH_A};
    struct Case {
        std::vector<sha_hash_entry *> entries;
        int answer;
    } cases[] = {
        {{&good}, 1}, {{&good, &wrong}, 0}, {{&missing, &good}, 0}, {{&empty}, 0}, {{&none}, 0}, {{}, 1},
    };
    for (const Case &c : cases) {
        // The entries are local variables, so only the vector is destroyed here; sha_free_entries
        // is for lists filled by a tree walk.
        vector *v = VEC_CREATE();
        for (auto *e : c.entries)
            vec_append(v, e);
        // Both checks must give the same answer, including 1 for a vector without entries, where
        // nothing can disagree. An empty or null path gives 0.
        EXPECT_EQ(sha_check_entries(v), c.answer);
        EXPECT_EQ(manifest_check_entries(v), c.answer);
        vec_destroy(v);
    }
    // A null vector is not the same as an empty one: it answers 0, not 1.
    EXPECT_EQ(manifest_check_entries(nullptr), 0);
}

TEST(Manifest, SmallTreeBytesAndVerification)
{
    TempDir tmp;
    small_tree(tmp);
    os_mkdir_parents(tmp.file("M").c_str());
    // Arguments after the two directories are pairs of attribute name and value. The "<" in the
    // last value shows that values are escaped when written.
    EXPECT_EQ(probe_in(tmp.path(), {"manifest-write", "T", "M", "version", "2.29", "kind", "a<b"}), "1\n");
    std::vector<std::string> names = dir_names(tmp.file("M"));
    ASSERT_EQ(names.size(), 1u);
    std::string text = read_file(tmp.file("M/" + names[0]));
    size_t at = text.find("datestamp=\"");
    ASSERT_NE(at, std::string::npos);
    // The search text has 11 characters, so the stamp starts at at + 11 and runs to the next
    // quote.
    std::string stamp = text.substr(at + 11, text.find('"', at + 11) - (at + 11));
    // Text that is not a number converts to 0, so the lower bound rejects that as well.
    long long t = std::atoll(stamp.c_str());
    EXPECT_GT(t, 1000000000LL);
    // The number in the name may be the recorded stamp or one more, so a step between taking the
    // two does not fail the test.
    EXPECT_TRUE(names[0] == "qmf" + stamp + ".xml" || names[0] == "qmf" + std::to_string(t + 1) + ".xml") << names[0];
    // Rebuilt with the stamp just read, the one part that cannot be known beforehand; everything
    // else must match exactly.
    EXPECT_EQ(text, manifest_text(stamp, {{"T/sub/b.txt", HASH_B}}, " version=\"2.29\" kind=\"a&lt;b\""));

    EXPECT_EQ(probe_in(tmp.path(), {"manifest-verify", "-", "M"}), "1\n");
    // Recorded paths begin with T, so the base is the directory that holds T, not T itself.
    // Starting from "/" shows that the base is really used.
    EXPECT_EQ(probe_in("/", {"manifest-verify", tmp.path(), tmp.file("M")}), "1\n");
    write_file(tmp.file("T/sub/b.txt"), "changed\n");
    EXPECT_EQ(probe_in(tmp.path(), {"manifest-verify", "-", "M"}), "0\n");
    EXPECT_EQ(probe_in(tmp.path(), {"manifest-verify", "-", "nodir"}), "0\n");
    int status = 0;
    // Writing into a missing directory ends the probe with status 1, while verifying from one
    // merely prints 0. Passing the status pointer keeps probe_in from treating this as a failure.
    probe_in(tmp.path(), {"manifest-write", "T", "nodir"}, &status);
    EXPECT_EQ(status, 1);
}

TEST(Manifest, MergingNewestFirst)
{
    TempDir tmp;
    os_mkdir_parents(tmp.file("M").c_str());
    write_file(tmp.file("a"), "a\n");
    write_file(tmp.file("b"), "b\n");
    // Runs the probe anew each time, so every answer reflects the files in M at that moment.
    auto verify = [&] { return probe_in(tmp.path(), {"manifest-verify", "-", "M"}); };

    // No manifest at all, then only a stray file named like one.
    EXPECT_EQ(verify(), "0\n");
    write_file(tmp.file("M/qmf999.xml"), "this is no manifest\n");
    write_file(tmp.file("M/other.xml"), manifest_text("5", {{"a", HASH_B}}));   // not named like a manifest
    EXPECT_EQ(verify(), "0\n");

    // The newer manifest decides a path both record; the stray file changes nothing.
    write_file(tmp.file("M/qmf100.xml"), manifest_text("100", {{"a", HASH_B}, {"b", HASH_B}}));
    // File a holds "a\n", so the entry in qmf100.xml is wrong and this newer one is right. The
    // upper-case name must be recognised too, or the answer would be 0.
    write_file(tmp.file("M/QMF200.XML"), manifest_text("200", {{"a", HASH_A}}));
    EXPECT_EQ(verify(), "1\n");
    // The datestamp decides the age, not the number in the name: stamp 50 is older than 100, so
    // the wrong entry in qmf100.xml wins. The upper-case file has to go, or its stamp 200 would
    // still settle the matter.
    write_file(tmp.file("M/qmf200.xml"), manifest_text("50", {{"a", HASH_A}}));
    std::remove(tmp.file("M/QMF200.XML").c_str());
    EXPECT_EQ(verify(), "0\n");

    // A manifest with an element out of place contributes nothing, not even
    // its well-formed entries; so does one without a datestamp only as the oldest.
    write_file(tmp.file("M/qmf300.xml"), "<?xml version=\"1.0\"?>\n<package><content datestamp=\"300\">"
                                          "<file name=\"a\"><hash>" + std::string(HASH_B) +
                                              "</hash></file><extra/></content></package>\n");
    EXPECT_EQ(verify(), "0\n");
    // Without a datestamp this manifest ranks below qmf100.xml, whose wrong hash for a still
    // decides.
    write_file(tmp.file("M/qmf200.xml"), "<?xml version=\"1.0\"?>\n<package><content>"
                                          "<file name=\"a\"><hash>" + std::string(HASH_A) +
                                              "</hash></file></content></package>\n");
    EXPECT_EQ(verify(), "0\n");
    // With qmf100.xml gone, the manifest without a datestamp decides a, and its hash is right. The
    // 1 also proves that qmf300.xml and other.xml are ignored, as both record the wrong hash for a
    // and carry a datestamp.
    std::remove(tmp.file("M/qmf100.xml").c_str());
    EXPECT_EQ(verify(), "1\n");
}
