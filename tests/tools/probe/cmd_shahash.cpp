// Probe commands of the digests, checksum lists and manifests. A base of "-"
// means none.
#include <cstdio>
#include <cstring>

#include "tests/tools/probe/probe.h"
#include "support/shahash.h"

static const char *opt_base(const char *arg) { return std::strcmp(arg, "-") ? arg : nullptr; }

// sha-list DIR DEST: writes the checksum list of DIR to DEST.
static int cmd_sha_list(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    std::printf("%d\n", sha_write_list_default(argv[1], argv[2]));
    return 0;
}
PROBE_COMMAND("sha-list", cmd_sha_list);

// The two checks: BASE and the list file or manifest directory.
static int run_check(int argc, char **argv, int (*check)(const char *, const char *))
{
    if (argc < 3)
        return 2;
    std::printf("%d\n", check(opt_base(argv[1]), argv[2]));
    return 0;
}

// sha-verify-list BASE LIST
static int cmd_sha_verify_list(int argc, char **argv) { return run_check(argc, argv, sha_verify_list); }
PROBE_COMMAND("sha-verify-list", cmd_sha_verify_list);

// manifest-write DIR OUTDIR [NAME VALUE]...: the extra attributes follow in order.
static int cmd_manifest_write(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    vector *extra = VEC_CREATE();
    for (int i = 3; i + 1 < argc; i += 2) {
        xml_attr *a = xml_attr_create(argv[i]);
        xml_attr_set_value(a, argv[i + 1]);
        vec_append(extra, a);
    }
    std::printf("%d\n", manifest_write_default(argv[1], argv[2], extra));
    for (uint32_t i = 0; i < vec_size(extra); i++)
        xml_attr_free(static_cast<xml_attr *>(vec_get(extra, i)));
    vec_destroy(extra);
    return 0;
}
PROBE_COMMAND("manifest-write", cmd_manifest_write);

// manifest-verify BASE DIR
static int cmd_manifest_verify(int argc, char **argv) { return run_check(argc, argv, manifest_verify); }
PROBE_COMMAND("manifest-verify", cmd_manifest_verify);
