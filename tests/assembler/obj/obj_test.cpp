// The object file as a user gets it: aszim18 run on small sources, the
// exact bytes of the empty object, and golden record dumps (wex-objdump)
// checked by hand against the record layout.
#include "tests/assembler/obj/asm_run.h"

using wextest::read_file;

namespace {

const std::string DUMP = std::string(WEX_TEST_BIN_DIR) + "/wex-objdump";

struct ObjTest : AsmRunTest {
    std::string dump(const std::string &name)
    {
        auto r = wextest::run({DUMP, dir.file(name + ".obj")}, opts);
        EXPECT_EQ(r.status, 0) << r.out;
        return r.out;
    }
};

std::string bytes_of(std::initializer_list<int> b)
{
    std::string s;
    for (int c : b)
        s += (char)c;
    return s;
}

TEST_F(ObjTest, EmptySourceExactBytes)
{
    auto r = as("empty", "");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string expected =
        // IDENT: byte orders, machine name, 3, 11
        bytes_of({15, 0, 7, 0, 1, 2, 3, 0, 1}) + std::string("18x400", 7) + bytes_of({3, 11}) +
        // PSECT of the unnamed psect: global, ovrld, abs
        bytes_of({3, 0, 2, 0xD0, 0x00, 0}) +
        // XPSECT: size 0, reloc 0, 0, space 0, delta 1, 0, three empty names
        bytes_of({15, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}) +
        // PSECTBOUND: name offset 13, flags, lowest 0, size 0, space 0, delta 1, two empty names
        bytes_of({15, 0, 23, 13, 0xD0, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}) +
        // END
        bytes_of({2, 0, 6, 0, 0});
    EXPECT_EQ(read_file(dir.file("empty.obj")), expected);
}

// Each golden dump was checked field by field against the record layout.
TEST_F(ObjTest, GoldenRecordDumps)
{
    for (std::string name : {"records", "code"}) {
        SCOPED_TRACE(name);
        auto r = as(name, read_file(FIXTURES + "/" + name + ".as"));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(dump(name), read_file(FIXTURES + "/" + name + ".dump"));
        std::string obj = read_file(dir.file(name + ".obj"));
        ASSERT_GE(obj.size(), 5u);
        EXPECT_EQ(obj.substr(obj.size() - 5), bytes_of({2, 0, 6, 0, 0}));
    }
}

TEST_F(ObjTest, StartAddressMustBeInAPsect)
{
    auto r = as("s", "\tnop\n\tend\tnowhere\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("(802) invalid address after END directive"), std::string::npos) << r.err;
    // the record is still written, naming the symbol
    EXPECT_NE(dump("s").find("START offset=0x0 psect=\"nowhere\""), std::string::npos);

    // an absolute start address writes no START record
    r = as("a", "\tnop\n\tend\t0x100\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dump("a").find("START"), std::string::npos);
}

// Names have no length limit in the source, records hold 509 bytes: a name
// no record can hold is an error that names it, and every record stays
// within its size.
TEST_F(ObjTest, NamesTooLongForAnyRecord)
{
    std::string name(600, 'n');
    const std::string told = "(805) name too long for an object record (600 characters, at most ";
    for (std::string src : {"\tglobal\t" + name + "\n" + name + ":\tnop\n",
                            "\tpsect\t" + name + ",class=CODE\n\tnop\n",
                            "\tglobal\t" + name + "\n\tcall\t" + name + "\n"}) {
        auto r = as("n", src);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(told), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("): \"nnnn"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("(804)"), std::string::npos) << r.err;
        dump("n");   // every record is well formed
    }
}

TEST_F(ObjTest, ListingNamesGoIntoTheObject)
{
    auto r = as("l", "\tnop\n", {"-L"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(dump("l").find("LISTRELOC rlf=\"l.rlf\" list=\"l.lst\""), std::string::npos);
}

TEST_F(ObjTest, ObjectThatCannotBeCreated)
{
    auto r = as("x", "\tnop\n", {"-Ono/such/dir/x.obj"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("(1222) can't create object file no/such/dir/x.obj"), std::string::npos) << r.err;

    // a device that takes nothing: the failed writes are reported
    r = as("x", "\tnop\n", {"-O/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("(804) write error on object file"), std::string::npos) << r.err;
}

}  // namespace
