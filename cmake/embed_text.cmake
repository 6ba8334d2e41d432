# Turn a text file into a C++ source holding it as one string (wex_msgdb_text).
file(READ "${IN}" content HEX)
string(LENGTH "${content}" hexlen)
math(EXPR nbytes "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
file(WRITE "${OUT}" "// Generated from the message database text; do not edit.\n#include <cstddef>\nextern const unsigned char wex_msgdb_text[] = {${bytes} 0x00};\nextern const std::size_t wex_msgdb_text_len = ${nbytes};\n")
