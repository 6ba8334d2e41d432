// Message digests (MD5, SHA-1, SHA-256) and the two records of an
// installation tree built on SHA-256: the checksum list ("<hex> *<path>"
// per file) and the XML manifest ("qmf<seconds>.xml"), with their checks.
#ifndef WEX_COMMON_SHAHASH_H
#define WEX_COMMON_SHAHASH_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "support/uxml2.h"
#include "support/vector.h"

// ---- MD5 ----------------------------------------------------------------------
struct md5_ctx {
    uint32_t state[4];
    uint32_t count[2];      // bit count, low word first
    uint8_t buffer[64];
};
void md5_init(md5_ctx *ctx);
void md5_update(md5_ctx *ctx, const void *data, size_t len);
void md5_final(uint8_t digest[16], md5_ctx *ctx);           // clears the context
void md5_digest(const void *data, size_t len, uint8_t digest[16]);
const char *md5_hex(const uint8_t digest[16]);              // upper case; static, overwritten by the next call
char *md5_hex_inplace(char *buffer);                        // 16 digest bytes -> 32 letters "A".."P"; buffer >= 33
const char *hex_string(const void *data, size_t len);       // upper case, at most 127 bytes; static

// ---- SHA-1 and SHA-256 ----------------------------------------------------------
struct sha1_ctx {
    uint8_t buffer[64];
    uint32_t count;         // bytes in the buffer
    uint64_t bits;
    uint32_t state[5];
    uint32_t k[4];
};
struct sha256_ctx {
    uint8_t buffer[64];
    uint32_t count;
    uint64_t bits;
    uint32_t state[8];
};

void sha1_init(sha1_ctx *ctx);
void sha1_update(sha1_ctx *ctx, const void *data, size_t len);
void sha1_final(sha1_ctx *ctx, uint8_t digest[20]);
void sha256_init(sha256_ctx *ctx);
void sha256_update(sha256_ctx *ctx, const void *data, size_t len);
void sha256_final(sha256_ctx *ctx, uint8_t digest[32]);

// Digests of a stream (read through its descriptor to the end) or a named
// file, in new memory (free()). A file that does not exist gives null; one
// that exists but cannot be opened ends the program ("!! Cannot open file").
uint8_t *sha1_stream(FILE *in);
uint8_t *sha1_file(const char *path);
const char *sha1_file_hex(const char *path);                // interned
uint8_t *sha256_stream(FILE *in);
uint8_t *sha256_file(const char *path);
const char *sha256_file_hex(const char *path);              // interned
// Lower-case hex texts (interned), and back: null unless the text is exactly
// 40 (64) hex digits of either case.
const char *sha1_hex(const uint8_t digest[20]);
const char *sha256_hex(const uint8_t digest[32]);
uint8_t *sha1_from_hex(const char *text);
uint8_t *sha256_from_hex(const char *text);

// ---- Trees, checksum lists and manifests -------------------------------------------
// The style is an os_flags() word: "/" between levels of recorded paths when it
// has OS_FLAG_POSIX and not OS_FLAG_WINDOWS, else a backslash.
struct sha_hash_entry {
    const char *path;       // interned
    const char *hash;       // interned, 64 lower-case hex digits
};

// Appends an entry (new memory) for every regular file below dir, in the order
// the directory gives them; recorded paths start with prefix. Symbolic links to
// regular files are hashed as those files; links are never descended into.
void sha_hash_tree(uint32_t style, vector *list, const char *dir, const char *prefix);
void sha_free_entries(vector *list);                        // frees the entries and the vector

int sha_write_list(uint32_t style, const char *dir, const char *dest);
int sha_write_list_default(const char *dir, const char *dest);
int sha_verify_list(const char *base, const char *list_file);   // base may be null
int sha_check_entries(vector *list);
int manifest_check_entries(vector *list);                  // 0 for a null list

// extra: xml_attr records to add after "datestamp" (copied; the caller keeps them).
// 1 when the manifest was written in full.
int manifest_write(uint32_t style, const char *dir, const char *out_dir, vector *extra);
int manifest_write_default(const char *dir, const char *out_dir, vector *extra);
const char *manifest_name(void);                            // "qmf<seconds>.xml", interned
// Files named qmf*.xml that do not read as XML documents are ignored.
int manifest_verify(const char *base, const char *manifest_dir);
int64_t manifest_datestamp(const xml_node *doc);            // 0 when there is none
int manifest_compare_newest(const void *slot_a, const void *slot_b);   // vec_sort order, newest first

#endif
