/*
 * Computes MD5, SHA-1 and SHA-256 digests and uses SHA-256 to record and check the contents of
 * directory trees. Digest contexts go through init, any number of updates, then final; the stream
 * and file functions wrap that order. sha_hash_tree walks a directory into a vector of path and
 * hash entries, which is written out either as a text list or as an XML manifest. The verify
 * functions read such records back, make a base directory current and hash the named files again.
 * Entry strings are interned, so freeing an entry leaves its path and hash usable.
 */
#include "support/shahash.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support/alert.h"
#include "support/fileutils.h"
#include "support/hash.h"
#include "support/memory.h"
#include "support/osdep.h"
#include "support/stringcache.h"

namespace {

constexpr size_t READ_BLOCK = 16384;

// n must stay within 1 to 31 here and in ror, since a shift by 32 is undefined for a 32-bit value.
inline uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t ror(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Big-endian access serves the SHA digests, little-endian access serves MD5. The bytes are widened
// to unsigned before the shift, because a byte of 0x80 or more moved up by 24 would not fit a
// signed int.
inline uint32_t load_be32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void store_be32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

inline uint32_t load_le32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void store_le32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Ends the process, so callers go on without a null test on their stream.
[[noreturn]] void cannot_open(const char *path)
{
    std::fprintf(stderr, "!! Cannot open file \"%s\"\n", path);
    alert_exit(1);
}

// The interned result stays valid across later calls, unlike the shared buffer that hex_string
// returns.
const char *hex_lower(const uint8_t *bytes, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return sc_intern(s.c_str());
}

// Gives -1 for a character that is no hex digit, which from_hex relies on to reject the text.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

uint8_t *from_hex(const char *text, size_t bytes)
{
    // The length must match exactly: a 20-byte digest needs 40 characters. Null, a wrong length or
    // a bad digit gives null; otherwise the caller frees the bytes.
    if (!text || std::strlen(text) != 2 * bytes)
        return nullptr;
    uint8_t *r = static_cast<uint8_t *>(mem_alloc(bytes));
    for (size_t i = 0; i < bytes; i++) {
        int hi = hex_value(text[2 * i]), lo = hex_value(text[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            std::free(r);
            return nullptr;
        }
        r[i] = uint8_t(hi << 4 | lo);
    }
    return r;
}

// Feeds a stream's descriptor to a digest context, block by block.
template <typename Ctx, void (*Update)(Ctx *, const void *, size_t)>
void read_all(FILE *in, Ctx *ctx)
{
    static uint8_t block[READ_BLOCK];
    // Reading goes straight to the descriptor and bypasses the stream's own buffer. Bytes the
    // stream has already buffered would be missed, so pass a stream that has not been read from
    // yet.
    int fd = fileno(in);
    for (;;) {
        ssize_t n = read(fd, block, sizeof block);
        if (n <= 0)
            break;
        Update(ctx, block, size_t(n));
    }
}

// A named file's digest; null when it does not exist.
template <typename Fn>
uint8_t *file_digest(const char *path, Fn stream_digest)
{
    if (!file_exists(path))
        return nullptr;
    FILE *f = std::fopen(path, "rb");
    // A missing file gives null above, but one that exists and cannot be opened ends the process.
    if (!f)
        cannot_open(path);
    uint8_t *d = stream_digest(f);
    std::fclose(f);
    return d;
}

}  // namespace

// ---- MD5 ------------------------------------------------------------------------

static void md5_block(uint32_t state[4], const uint8_t block[64])
{
    static const uint32_t K[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    // Four rotation amounts for each of the four rounds, used in turn. Step 37 is in round 2, so
    // it takes index 2 * 4 + 1 = 9, an amount of 11.
    static const int R[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};
    uint32_t x[16];
    for (int i = 0; i < 16; i++)
        x[i] = load_le32(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; i++) {
        uint32_t f;
        int g;
        // Each round picks its own mixing function and its own order of the 16 words. Step 17
        // reads word (5 * 17 + 1) % 16 = 6. The multipliers are odd, so every round still uses
        // each word once.
        switch (i / 16) {
        case 0: f = (b & c) | (~b & d); g = i; break;
        case 1: f = (d & b) | (~d & c); g = (5 * i + 1) % 16; break;
        case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
        default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
        }
        // The old d must be saved before the variables shift along, because it becomes the new a.
        // The old a and the mixed value f are still intact when b is computed.
        uint32_t t = d;
        d = c;
        c = b;
        b = b + rol(a + f + K[i] + x[g], R[(i / 16) * 4 + i % 4]);
        a = t;
    }
    // The result is added to the state the block started from, which chains each block to those
    // before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void md5_init(md5_ctx *ctx)
{
    std::memset(ctx, 0, sizeof *ctx);
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
}

void md5_update(md5_ctx *ctx, const void *data, size_t len)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    // The fill level of the buffer is not stored but derived from the bit count, so it must be
    // read before the count is raised. After 70 bytes the count is 560 bits; 560 >> 3 is 70, and &
    // 63 leaves 6.
    size_t used = (ctx->count[0] >> 3) & 63;
    // The two 32-bit halves are joined for the addition so that a carry reaches the upper one.
    uint64_t bits = (uint64_t(ctx->count[1]) << 32 | ctx->count[0]) + (uint64_t(len) << 3);
    ctx->count[0] = uint32_t(bits);
    ctx->count[1] = uint32_t(bits >> 32);
    while (len > 0) {
        size_t take = 64 - used < len ? 64 - used : len;
        std::memcpy(ctx->buffer + used, p, take);
        used += take;
        p += take;
        len -= take;
        if (used == 64) {
            md5_block(ctx->state, ctx->buffer);
            used = 0;
        }
    }
}

void md5_final(uint8_t digest[16], md5_ctx *ctx)
{
    uint8_t length[8];
    // The length has to be saved before padding, because md5_update counts the padding bytes as
    // well.
    store_le32(length, ctx->count[0]);
    store_le32(length + 4, ctx->count[1]);
    size_t used = (ctx->count[0] >> 3) & 63;
    static const uint8_t pad[64] = {0x80};
    // Pads to 56 bytes modulo 64, leaving room for the 8 length bytes. With 10 bytes in the buffer
    // 46 are added; with 60 it takes 60 more, reaching 120 and so a second block. At least one
    // byte is added, and the most is 64, the size of pad.
    md5_update(ctx, pad, used < 56 ? 56 - used : 120 - used);
    md5_update(ctx, length, 8);
    for (int i = 0; i < 4; i++)
        store_le32(digest + 4 * i, ctx->state[i]);
    // The context is wiped, so it needs md5_init before another digest.
    std::memset(ctx, 0, sizeof *ctx);
}

void md5_digest(const void *data, size_t len, uint8_t digest[16])
{
    md5_ctx ctx;
    md5_init(&ctx);
    md5_update(&ctx, data, len);
    md5_final(digest, &ctx);
}

const char *md5_hex(const uint8_t digest[16]) { return hex_string(digest, 16); }

// Expects the digest in the first 16 bytes and room for 33. Each half byte becomes a letter from A
// to P, not a usual hex digit: 0x3F turns into "DP".
char *md5_hex_inplace(char *buffer)
{
    uint8_t d[16];
    // The text overwrites the digest from the front, so the bytes are copied out first.
    std::memcpy(d, buffer, 16);
    for (int i = 0; i < 16; i++) {
        buffer[2 * i] = char('A' + (d[i] >> 4));
        buffer[2 * i + 1] = char('A' + (d[i] & 15));
    }
    buffer[32] = '\0';
    return buffer;
}

// Returns one static buffer that the next call overwrites, md5_hex included; copy the text to keep
// it.
const char *hex_string(const void *data, size_t len)
{
    static char text[256];
    const uint8_t *p = static_cast<const uint8_t *>(data);
    // 127 bytes make 254 digits, which fit the 256-byte buffer with the terminator. Longer data is
    // cut off without notice.
    if (len > 127)
        len = 127;
    for (size_t i = 0; i < len; i++)
        std::snprintf(text + 2 * i, 3, "%2.2X", p[i]);
    text[2 * len] = '\0';
    return text;
}

// ---- SHA-1 ----------------------------------------------------------------------

static void sha1_block(sha1_ctx *ctx, const uint8_t block[64])
{
    uint32_t w[80];
    for (int i = 0; i < 16; i++)
        w[i] = load_be32(block + 4 * i);
    // Stretches the 16 message words to 80, each derived from four earlier ones, so the words must
    // be filled in ascending order.
    for (int i = 16; i < 80; i++)
        w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = ctx->state[0], b = ctx->state[1], c = ctx->state[2], d = ctx->state[3], e = ctx->state[4];
    for (int i = 0; i < 80; i++) {
        uint32_t f;
        // Steps 0 to 19 choose between c and d by b, steps 40 to 59 take the majority, and the
        // other two groups use the parity. The constant changes with the same groups of 20: step
        // 45 uses k[2].
        if (i < 20)
            f = (b & c) | (~b & d);
        else if (i < 40 || i >= 60)
            f = b ^ c ^ d;
        else
            f = (b & c) | (b & d) | (c & d);
        uint32_t t = rol(a, 5) + f + e + ctx->k[i / 20] + w[i];
        e = d;
        d = c;
        c = rol(b, 30);
        b = a;
        a = t;
    }
    ctx->state[0] += a;
    ctx->state[1] += b;
    ctx->state[2] += c;
    ctx->state[3] += d;
    ctx->state[4] += e;
}

void sha1_init(sha1_ctx *ctx)
{
    std::memset(ctx, 0, sizeof *ctx);
    static const uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    static const uint32_t k[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};
    std::memcpy(ctx->state, h, sizeof h);
    // The round constants live in the context, so sha1_block gives proper results only after
    // sha1_init.
    std::memcpy(ctx->k, k, sizeof k);
}

// Shared buffering of the two SHA contexts: whole blocks are compressed as
// soon as 64 bytes have gathered.
template <typename Ctx, void (*Block)(Ctx *, const uint8_t *)>
static void sha_feed(Ctx *ctx, const void *data, size_t len)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    ctx->bits += uint64_t(len) * 8;
    while (len > 0) {
        // count is below 64 whenever the loop gets here, since a full buffer is compressed and
        // reset at once. So take is at least 1 and the loop comes to an end.
        size_t take = 64 - ctx->count < len ? 64 - ctx->count : len;
        std::memcpy(ctx->buffer + ctx->count, p, take);
        ctx->count += uint32_t(take);
        p += take;
        len -= take;
        if (ctx->count == 64) {
            Block(ctx, ctx->buffer);
            ctx->count = 0;
        }
    }
}

template <typename Ctx, void (*Block)(Ctx *, const uint8_t *)>
static void sha_pad(Ctx *ctx)
{
    // Saved first because feeding the padding raises ctx->bits. A 3-byte message gets 53 padding
    // bytes to reach 56, then 8 length bytes complete a single block; with 60 bytes buffered the
    // padding runs on to 120 and two blocks are compressed.
    uint64_t bits = ctx->bits;
    static const uint8_t pad[64] = {0x80};
    sha_feed<Ctx, Block>(ctx, pad, ctx->count < 56 ? 56 - ctx->count : 120 - ctx->count);
    uint8_t length[8];
    store_be32(length, uint32_t(bits >> 32));
    store_be32(length + 4, uint32_t(bits));
    sha_feed<Ctx, Block>(ctx, length, 8);
}

void sha1_update(sha1_ctx *ctx, const void *data, size_t len) { sha_feed<sha1_ctx, sha1_block>(ctx, data, len); }

// Padding changes the context and, unlike md5_final, nothing is cleared afterwards. Call sha1_init
// before using it again; the same holds for sha256_final and its init.
void sha1_final(sha1_ctx *ctx, uint8_t digest[20])
{
    sha_pad<sha1_ctx, sha1_block>(ctx);
    for (int i = 0; i < 5; i++)
        store_be32(digest + 4 * i, ctx->state[i]);
}

// ---- SHA-256 ----------------------------------------------------------------------

static void sha256_block(sha256_ctx *ctx, const uint8_t block[64])
{
    static const uint32_t K[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    uint32_t w[64];
    for (int i = 0; i < 16; i++)
        w[i] = load_be32(block + 4 * i);
    // Expands the block to 64 words. Each new word reaches back up to 16 places, so the order must
    // be ascending.
    for (int i = 16; i < 64; i++) {
        uint32_t s0 = ror(w[i - 15], 7) ^ ror(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = ror(w[i - 2], 17) ^ ror(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t v[8];
    std::memcpy(v, ctx->state, sizeof v);
    for (int i = 0; i < 64; i++) {
        uint32_t S1 = ror(v[4], 6) ^ ror(v[4], 11) ^ ror(v[4], 25);
        uint32_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
        uint32_t t1 = v[7] + S1 + ch + K[i] + w[i];
        uint32_t S0 = ror(v[0], 2) ^ ror(v[0], 13) ^ ror(v[0], 22);
        uint32_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
        uint32_t t2 = S0 + maj;
        // Moves the eight working values up by one place. t1 and t2 must be ready before this,
        // since they use the old positions; afterwards v[4] holds the former v[3], to which t1 is
        // added.
        std::memmove(v + 1, v, 7 * sizeof(uint32_t));
        v[4] += t1;
        v[0] = t1 + t2;
    }
    for (int i = 0; i < 8; i++)
        ctx->state[i] += v[i];
}

void sha256_init(sha256_ctx *ctx)
{
    std::memset(ctx, 0, sizeof *ctx);
    static const uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(ctx->state, h, sizeof h);
}

void sha256_update(sha256_ctx *ctx, const void *data, size_t len) { sha_feed<sha256_ctx, sha256_block>(ctx, data, len); }

void sha256_final(sha256_ctx *ctx, uint8_t digest[32])
{
    sha_pad<sha256_ctx, sha256_block>(ctx);
    for (int i = 0; i < 8; i++)
        store_be32(digest + 4 * i, ctx->state[i]);
}

// ---- Streams, files and texts --------------------------------------------------------

uint8_t *sha1_stream(FILE *in)
{
    sha1_ctx ctx;
    sha1_init(&ctx);
    read_all<sha1_ctx, sha1_update>(in, &ctx);
    uint8_t *d = static_cast<uint8_t *>(mem_alloc(20));
    sha1_final(&ctx, d);
    return d;
}

uint8_t *sha256_stream(FILE *in)
{
    sha256_ctx ctx;
    sha256_init(&ctx);
    read_all<sha256_ctx, sha256_update>(in, &ctx);
    uint8_t *d = static_cast<uint8_t *>(mem_alloc(32));
    sha256_final(&ctx, d);
    return d;
}

uint8_t *sha1_file(const char *path) { return file_digest(path, sha1_stream); }
uint8_t *sha256_file(const char *path) { return file_digest(path, sha256_stream); }
const char *sha1_hex(const uint8_t digest[20]) { return hex_lower(digest, 20); }
const char *sha256_hex(const uint8_t digest[32]) { return hex_lower(digest, 32); }
uint8_t *sha1_from_hex(const char *text) { return from_hex(text, 20); }
uint8_t *sha256_from_hex(const char *text) { return from_hex(text, 32); }

const char *sha1_file_hex(const char *path)
{
    uint8_t *d = sha1_file(path);
    const char *r = d ? sha1_hex(d) : nullptr;
    // The heap digest is no longer needed once its text is interned, and free accepts the null of
    // a missing file.
    std::free(d);
    return r;
}

const char *sha256_file_hex(const char *path)
{
    uint8_t *d = sha256_file(path);
    const char *r = d ? sha256_hex(d) : nullptr;
    std::free(d);
    return r;
}

// ---- Trees -------------------------------------------------------------------------

static void add_entry(vector *list, const char *path, const char *hash)
{
    sha_hash_entry *e = static_cast<sha_hash_entry *>(mem_alloc(sizeof(sha_hash_entry)));
    e->path = sc_intern(path);
    // Stored as it is, so the caller must pass an interned string; the path, by contrast, is
    // interned here.
    e->hash = hash;
    vec_append(list, e);
}

// dir is where files are read and prefix is what gets recorded: with dir "/opt/w" and prefix "w",
// the file bin/a is recorded as w/bin/a. Both are extended together on the way down. Entries come
// in the order readdir gives, unsorted, and a directory that cannot be opened adds nothing.
void sha_hash_tree(uint32_t style, vector *list, const char *dir, const char *prefix)
{
    DIR *d = dir && *dir ? opendir(dir) : nullptr;
    if (!d)
        return;
    while (struct dirent *de = readdir(d)) {
        // Following these two names would recurse without end.
        if (!std::strcmp(de->d_name, ".") || !std::strcmp(de->d_name, ".."))
            continue;
        char *full = os_path_join(dir, de->d_name);
        char *recorded = os_path_join_style(style, prefix, de->d_name);
        struct stat st;
        // lstat: a link to a directory is never walked, so a link cycle cannot
        // loop; a link to a regular file counts as that file.
        if (full && recorded && lstat(full, &st) == 0) {
            bool link = S_ISLNK(st.st_mode);
            // For a link, stat replaces the data with that of its target. If the target cannot be
            // reached the mode becomes 0, which is neither directory nor regular file, so the
            // entry is skipped.
            if (link && stat(full, &st) != 0)
                st.st_mode = 0;
            if (S_ISDIR(st.st_mode) && !link)
                sha_hash_tree(style, list, full, recorded);
            else if (S_ISREG(st.st_mode)) {
                if (const char *hex = sha256_file_hex(full))
                    add_entry(list, recorded, hex);
            }
        }
        std::free(full);
        std::free(recorded);
    }
    closedir(d);
}

// Frees the entries and the vector but not the strings, which are interned. It fits vectors that
// own their entries, not ones that borrow them.
void sha_free_entries(vector *list)
{
    for (uint32_t i = 0; i < vec_size(list); i++)
        std::free(vec_get(list, i));
    vec_destroy(list);
}

// Writes the list to a temporary file and copies it to dest only when every line and the close
// succeeded, so a failed write leaves dest alone. Returns 0 on failure.
int sha_write_list(uint32_t style, const char *dir, const char *dest)
{
    char *tmp = tmp_unique();
    FILE *f = tmp ? std::fopen(tmp, "w") : nullptr;
    if (!f) {
        std::free(tmp);
        return 0;
    }
    vector *list = VEC_CREATE();
    sha_hash_tree(style, list, dir, dir);
    bool ok = true;
    for (uint32_t i = 0; i < vec_size(list); i++) {
        const sha_hash_entry *e = static_cast<const sha_hash_entry *>(vec_get(list, i));
        if (std::fprintf(f, "%s *%s\n", e->hash, e->path) < 0)
            ok = false;
    }
    sha_free_entries(list);
    // Closing flushes what is still buffered, so a write error may show up only here. It must also
    // come before the copy, or the end of the list could be missing.
    if (std::fclose(f) != 0)
        ok = false;
    int r = ok && copyfile(tmp, dest);
    std::free(tmp);
    return r;
}

int sha_write_list_default(const char *dir, const char *dest) { return sha_write_list(os_flags(), dir, dest); }

namespace {

// Makes base current for a check and restores the previous directory.
class in_dir {
public:
    // A null base means no change of directory, and ok() stays true. Otherwise ok() is true only
    // if the old directory is known and the change succeeded. The current directory belongs to the
    // whole process, so keep the object's scope short.
    explicit in_dir(const char *base)
    {
        if (!base)
            return;
        saved_ = os_getcwd();
        ok_ = saved_ && chdir(base) == 0;
    }
    ~in_dir()
    {
        // saved_ is null when no change was asked for, and then nothing is restored.
        if (saved_ && chdir(saved_) != 0)
            std::fprintf(stderr, "!! Cannot return to \"%s\"\n", saved_);
        std::free(saved_);
    }
    in_dir(const in_dir &) = delete;
    in_dir &operator=(const in_dir &) = delete;
    bool ok() const { return ok_; }

private:
    char *saved_ = nullptr;
    bool ok_ = true;
};

bool file_matches(const char *path, const char *hash)
{
    if (!path || !*path || !hash || !file_exists(path))
        return false;
    const char *hex = sha256_file_hex(path);
    // The comparison is exact and the computed text is lowercase, so a recorded hash in capitals
    // does not match.
    return hex && !std::strcmp(hex, hash);
}

}  // namespace

// Opens the list before changing directory, so a relative list_file refers to the caller's
// directory while the listed paths refer to base. Checking stops at the first line that fails.
int sha_verify_list(const char *base, const char *list_file)
{
    FILE *f = list_file ? std::fopen(list_file, "r") : nullptr;
    if (!f)
        return 0;
    int r = 0;
    {
        in_dir cd(base);
        bool any = false;
        r = cd.ok();
        while (r) {
            const char *line = sc_readLine(f);
            if (!line)
                break;
            any = true;
            // The line is split at its first space, so later spaces stay in the path: "ab12 *my
            // file" gives the hash "ab12" and the path "my file". A line without a space, a blank
            // one included, fails the whole check.
            const char *space = std::strchr(line, ' ');
            if (!space) {
                r = 0;
                break;
            }
            const char *digest = sc_internN(line, uint32_t(space - line));
            const char *path = sc_trim(space + 1);
            if (*path == '*')
                path++;
            if (!file_matches(path, digest))
                r = 0;
        }
        // A list without any line counts as a failure, not as a success with nothing to check.
        if (!any)
            r = 0;
    }
    std::fclose(f);
    return r;
}

// Goes through all entries even after a mismatch; an empty list gives 1. Relative paths are
// resolved against the current directory.
int sha_check_entries(vector *list)
{
    int r = 1;
    for (uint32_t i = 0; i < vec_size(list); i++) {
        const sha_hash_entry *e = static_cast<const sha_hash_entry *>(vec_get(list, i));
        if (!file_matches(e->path, e->hash))
            r = 0;
    }
    return r;
}

int manifest_check_entries(vector *list) { return list ? sha_check_entries(list) : 0; }

// ---- Manifests ----------------------------------------------------------------------

const char *manifest_name(void) { return sc_printf("qmf%lld.xml", static_cast<long long>(os_time())); }

// Builds a package element holding one content element, which carries the date stamp and the extra
// attributes and has one file element per entry with its hash inside. manifest_entries expects
// this same nesting when reading. The tree is hashed before the output file is opened, so a
// manifest placed inside dir does not list itself.
int manifest_write(uint32_t style, const char *dir, const char *out_dir, vector *extra)
{
    vector *list = VEC_CREATE();
    sha_hash_tree(style, list, dir, dir);
    xml_node *package = xml_node_create("package");
    xml_node *content = xml_node_create("content");
    xml_node_add_child(package, content);
    xml_attr *stamp = xml_attr_create("datestamp");
    xml_attr_set_value(stamp, sc_printf("%lld", static_cast<long long>(os_time())));
    xml_node_add_attribute(content, stamp);
    for (uint32_t i = 0; i < vec_size(extra); i++) {
        const xml_attr *a = static_cast<const xml_attr *>(vec_get(extra, i));
        // Each extra attribute is duplicated because the whole package tree is freed at the end,
        // while extra stays with the caller.
        xml_attr *copy = xml_attr_create(xml_attr_name(a));
        xml_attr_set_value(copy, xml_attr_value(a));
        xml_node_add_attribute(content, copy);
    }
    for (uint32_t i = 0; i < vec_size(list); i++) {
        const sha_hash_entry *e = static_cast<const sha_hash_entry *>(vec_get(list, i));
        xml_node *file = xml_node_create("file");
        xml_attr *name = xml_attr_create("name");
        xml_attr_set_value(name, e->path);
        xml_node_add_attribute(file, name);
        xml_node *hash = xml_node_create("hash");
        xml_node_set_text(hash, e->hash);
        xml_node_add_child(file, hash);
        xml_node_add_child(content, file);
    }
    sha_free_entries(list);
    char *path = os_path_join(out_dir, manifest_name());
    FILE *f = path ? std::fopen(path, "w+") : nullptr;
    if (!f)
        cannot_open(path ? path : manifest_name());
    bool ok = xml_write(package, f);
    if (std::fclose(f) != 0)
        ok = false;
    std::free(path);
    xml_node_free_tree(package);
    return ok;
}

int manifest_write_default(const char *dir, const char *out_dir, vector *extra)
{
    return manifest_write(os_flags(), dir, out_dir, extra);
}

// Looks at the first content element only. No document, no such element or no stamp gives 0, so
// that manifest sorts behind those with a positive stamp.
int64_t manifest_datestamp(const xml_node *doc)
{
    if (!doc)
        return 0;
    vector *kids = xml_node_children(doc);
    int64_t r = 0;
    for (uint32_t i = 0; i < vec_size(kids); i++) {
        const xml_node *c = static_cast<const xml_node *>(vec_get(kids, i));
        if (!std::strcmp(xml_node_name(c), "content")) {
            if (const xml_attr *a = xml_node_find_attribute(c, "datestamp"))
                r = std::strtoll(xml_attr_value(a), nullptr, 10);
            break;
        }
    }
    vec_destroy(kids);
    return r;
}

// Receives addresses of vector slots, hence the extra dereference. Stamps are compared, not
// subtracted, since a 64-bit difference may not fit the int result; 200 against 100 gives -1 and
// puts the newer one first.
int manifest_compare_newest(const void *slot_a, const void *slot_b)
{
    int64_t a = manifest_datestamp(*static_cast<xml_node *const *>(slot_a));
    int64_t b = manifest_datestamp(*static_cast<xml_node *const *>(slot_b));
    return a > b ? -1 : a < b ? 1 : 0;
}

// The entries of one manifest, appended to out; none at all when any element
// is out of place.
static void manifest_entries(const xml_node *doc, vector *out)
{
    // Entries gather here first, so an element out of place late in the document can still discard
    // all the earlier ones.
    vector *found = VEC_CREATE();
    bool ok = true;
    vector *contents = xml_node_children(doc);
    for (uint32_t i = 0; ok && i < vec_size(contents); i++) {
        const xml_node *content = static_cast<const xml_node *>(vec_get(contents, i));
        if (std::strcmp(xml_node_name(content), "content")) {
            ok = false;
            break;
        }
        vector *files = xml_node_children(content);
        for (uint32_t j = 0; ok && j < vec_size(files); j++) {
            const xml_node *file = static_cast<const xml_node *>(vec_get(files, j));
            const xml_attr *name = xml_node_find_attribute(file, "name");
            if (std::strcmp(xml_node_name(file), "file") || !name) {
                ok = false;
                break;
            }
            vector *hashes = xml_node_children(file);
            for (uint32_t k = 0; ok && k < vec_size(hashes); k++) {
                const xml_node *hash = static_cast<const xml_node *>(vec_get(hashes, k));
                if (std::strcmp(xml_node_name(hash), "hash"))
                    ok = false;
                else
                    add_entry(found, xml_attr_value(name), sc_intern(xml_node_text(hash)));
            }
            vec_destroy(hashes);
        }
        vec_destroy(files);
    }
    vec_destroy(contents);
    // On success the entries pass to out, whose owner frees them; otherwise they are freed here.
    // Either way only the container found is left to destroy.
    if (ok)
        vec_appendAll(out, found);
    else
        for (uint32_t i = 0; i < vec_size(found); i++)
            std::free(vec_get(found, i));
    vec_destroy(found);
}

// Merges all manifests in manifest_dir and checks the files below base against the result. Returns
// 0 when the directory cannot be opened or holds no readable manifest; a matching file that cannot
// be opened ends the process.
int manifest_verify(const char *base, const char *manifest_dir)
{
    DIR *d = manifest_dir ? opendir(manifest_dir) : nullptr;
    if (!d)
        return 0;
    vector *docs = VEC_CREATE();
    while (struct dirent *de = readdir(d)) {
        if (!sc_hasPrefixNoCase(de->d_name, "qmf") || !sc_hasSuffixNoCase(de->d_name, "xml"))
            continue;
        char *path = os_path_join(manifest_dir, de->d_name);
        FILE *f = path ? std::fopen(path, "r") : nullptr;
        std::free(path);
        if (!f)
            cannot_open(de->d_name);
        // A stray file that is not XML contributes nothing.
        if (xml_node *doc = xml_read(f))
            vec_append(docs, doc);
        std::fclose(f);
    }
    closedir(d);
    if (vec_size(docs) == 0) {
        vec_destroy(docs);
        return 0;
    }
    // Newest first matters for the merge below, which keeps the first entry it meets for a path.
    // If stamps 200 and 100 both list bin/a, the hash from 200 is checked and the older one
    // ignored.
    vec_sort(docs, manifest_compare_newest);
    vector *all = VEC_CREATE();
    for (uint32_t i = 0; i < vec_size(docs); i++)
        manifest_entries(static_cast<const xml_node *>(vec_get(docs, i)), all);
    hash_table *seen = HASH_CREATE(7000, hash_string, hash_strcmp);
    vector *merged = VEC_CREATE();
    for (uint32_t i = 0; i < vec_size(all); i++) {
        sha_hash_entry *e = static_cast<sha_hash_entry *>(vec_get(all, i));
        if (hash_haskey(seen, e->path))
            continue;
        HASH_INSERT(seen, const_cast<char *>(e->path), e);
        vec_append(merged, e);
    }
    int r;
    {
        // Entered only after all manifests are read, so a relative manifest_dir still refers to
        // the caller's directory. The block ends right after the check to restore that directory.
        in_dir cd(base);
        r = cd.ok() && manifest_check_entries(merged);
    }
    hash_destroy(seen);
    // merged and seen only borrow entries that belong to all, so their containers go without
    // freeing entries; sha_free_entries then frees each entry once.
    vec_destroy(merged);
    sha_free_entries(all);
    for (uint32_t i = 0; i < vec_size(docs); i++)
        xml_node_free_tree(static_cast<xml_node *>(vec_get(docs, i)));
    vec_destroy(docs);
    return r;
}
