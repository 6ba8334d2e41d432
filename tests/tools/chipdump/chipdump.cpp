// Test tool: loads one device's chip record and prints it.
//
//   wex-chipdump [--instdir DIR] [-f FILE] [-m] DEVICE [QUERY...]
//   wex-chipdump -e FILE           (one line per section of FILE)
//
// Without -f the device is looked up in the installation. -m widens the record
// to its family's largest device. Each QUERY is a register name, "field:NAME",
// "at:ADDR" (register at a hex address), "addr:ADDR" (address tests) or
// "linear:ADDR,SIZE" (banked ranges of a linear block); without queries the
// core registers of the device's family are looked up.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/alert.h"
#include "device/chipinfo.h"
#include "support/vector.h"
#include "device/chip.h"
#include "support/wexinstdir.h"

namespace {

// Prints a range only when at least one end is non-zero, because 0-0 stands for a range the record
// does not have. A range of 0-7FF still prints, since its upper end is set.
void print_range(const char *label, const memrange &r)
{
    if (r.lo || r.hi)
        printf("%s: %X-%X\n", label, r.lo, r.hi);
}

// Expects a vector of memrange pointers and puts them on one line. An empty list prints nothing at
// all, not even the label, so a missing line in the output means no entries.
void print_list(const char *label, const vector *v)
{
    if (!vec_size(v))
        return;
    printf("%s:", label);
    for (uint32_t i = 0; i < vec_size(v); i++) {
        const memrange *r = static_cast<const memrange *>(vec_get(v, i));
        printf(" %X-%X", r->lo, r->hi);
    }
    printf("\n");
}

// Same output as print_list, but for ranges linked through their next field; a null head prints no
// line.
void print_chain(const char *label, const memrange *r)
{
    if (!r)
        return;
    printf("%s:", label);
    for (; r; r = r->next)
        printf(" %X-%X", r->lo, r->hi);
    printf("\n");
}

// Prints the name asked for next to the sfr_name found, so a lookup that lands on a register
// through another of its names can be seen.
void print_sfr(chipinfo *ci, const char *name)
{
    sfr *s = chip_findSFR(ci, name);
    if (!s) {
        printf("sfr %s: none\n", name);
        return;
    }
    printf("sfr %s: %s at %X, %u bits", name, s->sfr_name, s->sfr_address, s->sfr_width);
    for (uint32_t i = 0; i < vec_size(s->sfr_names); i++)
        printf(", also %s", static_cast<const char *>(vec_get(s->sfr_names, i)));
    // The parts and the parent are both optional, so each pointer is tested before use. A joined
    // register lists its parts, and a part names the register it belongs to.
    if (s->sfr_kids) {
        printf(", joined of");
        for (uint32_t i = 0; i < vec_size(s->sfr_kids); i++)
            printf(" %s", static_cast<sfr *>(vec_get(s->sfr_kids, i))->sfr_name);
    }
    if (s->sfr_parent)
        printf(", part of %s", s->sfr_parent->sfr_name);
    printf("\n");
}

// One field name can belong to several registers, so each match gets its own line with the owning
// register's name. Only a null result is reported as none.
void print_field(chipinfo *ci, const char *name)
{
    vector *fields = chip_findSFRFields(ci, name);
    if (!fields) {
        printf("field %s: none\n", name);
        return;
    }
    for (uint32_t i = 0; i < vec_size(fields); i++) {
        const sfrfld *f = static_cast<const sfrfld *>(vec_get(fields, i));
        printf("field %s: %s bit %u width %u mask %X\n", name, f->fld_owner->sfr_name, f->fld_bitpos,
               f->fld_width, f->fld_mask);
    }
}

// The tests are independent of each other, so one address can collect several words on its line,
// or none.
void print_addr(chipinfo *ci, uint32_t a)
{
    printf("addr %X:", a);
    if (chip_isAccessAddr(ci, a))
        printf(" access");
    if (chip_isCommonAddr(ci, a))
        printf(" common");
    if (chip_isSfrCommonAddr(ci, a))
        printf(" sfrcommon");
    if (chip_isSfrCommonOffset(ci, a))
        printf(" sfrcommon-offset");
    if (chip_isConfigAddr(ci, a))
        printf(" config");
    if (chip_isUserIDAddr(ci, a))
        printf(" userid");
    if (chip_isEEPROMAddr(ci, a))
        printf(" eeprom");
    // Bank number and linear address are asked for only on the family that dump() prints with
    // dump_zim1x.
    if (isZIM(ci))
        printf(" bank %u linear %X", chip_bankOf(ci, a), chip_bankedToLinear(ci, a));
    printf("\n");
}

void dump_zim1x(chipinfo *ci)
{
    const zim1x_chip &z = ci->c_chip.zim1x;
    printf("class: baseline/mid-range\n");
    printf("romsize: %X\npagesize: %X\npcbits: %u\nstackdepth: %u\n", z.romsize, z.pagesize, z.pcbits,
           z.stackdepth);
    printf("banks: %u\nbanksize: %X\nbankselbits: %u\nnrambanks: %u\n", z.banks, z.banksize, z.bankselbits,
           z.nrambanks);
    print_list("rambank", z.rambank);
    print_list("common", z.commonram);
    // A zero base means there is no linear area to report. The two linear bank values further down
    // are printed either way.
    if (z.linearbase)
        printf("linearbase: %X\n", z.linearbase);
    print_range("config", z.config);
    print_range("idloc", z.idloc);
    print_range("eeprom", z.eeprom);
    print_range("flashdata", z.flashdata);
    printf("flash: read %X write %X erase %X type %u\n", z.flash_read, z.flash_write, z.flash_erase, z.flashtype);
    printf("osccal: %X oschow %u osccon %X eepromint %u\n", z.osccal, z.oschow, z.osccon, z.eepromint);
    // From here on the values come from calls that take the whole chipinfo rather than from fields
    // of z.
    printf("bankmask: %X\nmaxcommonaddr: %X\nmaxcommonbank: %u\n", chip_bankMask(ci), chip_maxCommonAddr(ci),
           chip_maxCommonBank(ci));
    printf("linearbanksize: %X\nlinearbank0lo: %X\n", chip_linearBankSize(ci), chip_linearBank0Lo(ci));
    printf("maxromaddr: %X\n", chip_maxROMAddr(ci));
}

void dump_zim18(chipinfo *ci)
{
    // The zim1x member serves this family as well; dump_zim18 just reads a partly different set of
    // its fields.
    const zim1x_chip &z = ci->c_chip.zim1x;
    printf("class: high-end\n");
    printf("ramsize: %X\nromend: %X\npcbits: %u\nbsrbits: %u\nstackdepth: %u\n", z.ramsize, z.romend, z.pcbits,
           z.bsrbits, z.stackdepth);
    print_range("common", z.common);
    print_range("sfrcommon", z.sfrcommon);
    print_list("gprbanks", z.gprbanks);
    print_list("sfrbanks", z.sfrbanks);
    print_range("cfgmem", z.cfgmem);
    print_range("useridmem", z.useridmem);
    print_range("devidmem", z.devidmem);
    print_range("eeprom", z.eeprom);
    print_range("extmem", z.extmem);
    printf("flash: write %X erase %X\n", z.flash_write, z.flash_erase);
    // Null strings are replaced by empty ones, since passing null for %s is undefined.
    printf("errata: %s\nfamily: %s\ndvlib: %u\n", z.errata ? z.errata : "", z.family ? z.family : "", z.dvlib);
    printf("commonbank: %X\nsfrcommonbank: %X\n", chip_commonBank(ci), chip_sfrCommonBank(ci));
    printf("maxromaddr: %X\n", chip_maxROMAddr(ci));
}

// Prints what both families share and leaves the middle part to dump_zim1x or dump_zim18. Optional
// parts of the record are null when absent, so each is tested before it is read.
void dump(chipinfo *ci)
{
    const zim1x_chip &z = ci->c_chip.zim1x;
    printf("device: %s\n", ci->c_name);
    // Only the part after the last slash is printed, which keeps the output the same wherever the
    // file is stored. A path without a slash is printed whole.
    printf("file: %s\n", strrchr(ci->c_file, '/') ? strrchr(ci->c_file, '/') + 1 : ci->c_file);
    printf("arch: %s (%d)\n", ci->c_arch->name, ci->c_arch->bits);
    if (ci->c_alias)
        printf("alias: %s\n", ci->c_alias);
    if (ci->c_make)
        printf("make: %s%s\n", ci->c_make, chipinfo_is_test(ci) ? " (test)" : "");
    printf("procid: %s\n", z.procid ? z.procid : "");
    if (isZIM(ci))
        dump_zim1x(ci);
    else
        dump_zim18(ci);
    print_chain("volsfrs", z.volsfrs);
    printf("interrupts: %s vector %X ivt %s base %X\n", chip_hasInterrupts(ci) ? "yes" : "no",
           chip_intVectorAddr(ci), chip_supportsIVT(ci) ? "yes" : "no", chip_ivtBase(ci));
    printf("maxirq: %X\n", chip_maxIRQ(ci));
    // maxirq is the highest number, not a count, hence <=. Sources are indexed by interrupt
    // number, and chip_hasIntSrc filters out the numbers without one before the entry is
    // dereferenced.
    if (z.intsrc)
        for (uint32_t irq = 0; irq <= z.intsrc->maxirq; irq++)
            if (chip_hasIntSrc(ci, irq)) {
                const chip_intsrc *s = static_cast<const chip_intsrc *>(vec_get(z.intsrc->sources, irq));
                printf("intsrc %u: %s%s%s\n", irq, s->name, s->description ? " - " : "",
                       s->description ? s->description : "");
            }
    if (z.intstat)
        printf("intstat: %X %u %u\n", z.intstat->address, z.intstat->bitpos0, z.intstat->bitpos1);
    if (z.ivtbase)
        printf("ivtbase regs: %X %X %X\n", z.ivtbase->low_addr, z.ivtbase->high_addr, z.ivtbase->upper_addr);
    if (z.ivtenable)
        printf("ivtenable: %s %u\n", z.ivtenable->name, z.ivtenable->number);
}

// Default queries for main, which stops at the closing nullptr, so that must stay last. The list
// serves the whole family: a name the device lacks is printed as "none" and is not an error.
const char *const core_zim1x[] = {"INDF", "INDF0", "PCL", "STATUS", "FSR", "FSR0", "FSR0L", "FSR1L", "BSR", "WREG",
                                  "PCLATH", "INTCON", "OSCCAL", nullptr};
// The counterpart for the other family, also ended by nullptr.
const char *const core_zim18[] = {"TOSU", "TOSH", "TOSL", "STKPTR", "PCLATU", "PCLATH", "PCL", "TBLPTRU",
                                  "TBLPTRH", "TBLPTRL", "TABLAT", "PRODH", "PRODL", "INDF0", "POSTINC0",
                                  "POSTDEC0", "PREINC0", "PLUSW0", "FSR0H", "FSR0L", "WREG", "INDF1", "POSTINC1",
                                  "POSTDEC1", "PREINC1", "PLUSW1", "FSR1H", "FSR1L", "BSR", "INDF2", "POSTINC2",
                                  "POSTDEC2", "PREINC2", "PLUSW2", "FSR2H", "FSR2L", "STATUS", "INTCON", nullptr};

// Callback that main hands to chipinfo_foreach for -e. The unnamed first argument is not needed
// here.
int list_section(void *, chipinfo *ci)
{
    printf("%s %s\n", ci->c_name, ci->c_arch->name);
    return 0;
}

// Returns the exit status for a bad command line, so that main can write "return usage()".
int usage()
{
    fprintf(stderr, "usage: wex-chipdump [--instdir DIR] [-f FILE] [-m] DEVICE [QUERY...]\n"
                    "       wex-chipdump -e FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    alert_set_appname("wex-chipdump");
    const char *file = nullptr;
    bool maximize = false;
    int i = 1;
    // Options end at the first argument without a leading dash, which is the device; whatever
    // follows it is a query, even if it starts with a dash. An option whose value is missing fails
    // its i + 1 < argc test and falls through to usage().
    for (; i < argc && argv[i][0] == '-'; i++) {
        if (!strcmp(argv[i], "--instdir") && i + 1 < argc) {
            if (wexinstdir_set(argv[++i]) != 0) {
                fprintf(stderr, "wex-chipdump: no installation at %s\n", argv[i]);
                return 2;
            }
        } else if (!strcmp(argv[i], "-f") && i + 1 < argc) {
            file = argv[++i];
        } else if (!strcmp(argv[i], "-e") && i + 1 < argc) {
            // Acts as soon as it is parsed and ends the run, so only options before -e have taken
            // effect and later arguments are not looked at.
            chipinfo_foreach(argv[i + 1], nullptr, list_section);
            return 0;
        } else if (!strcmp(argv[i], "-m")) {
            maximize = true;
        } else {
            return usage();
        }
    }
    if (i >= argc)
        return usage();
    // file is still null here unless -f was given.
    chipinfo *ci = chipinfo_get(file, argv[i]);
    // Must come before dump() and the queries, so that both show the widened record.
    if (maximize)
        chip_maximize(ci);
    dump(ci);
    std::vector<const char *> queries(argv + i + 1, argv + argc);
    // The core names are added only when no query was given; they then go through the same loop as
    // typed ones and end up in print_sfr.
    if (queries.empty())
        for (const char *const *n = isZIM(ci) ? core_zim1x : core_zim18; *n; n++)
            queries.push_back(*n);
    // The prefix selects the kind of query, and the number added to q is that prefix's length.
    // Text without a known prefix is taken as a register name.
    for (const char *q : queries) {
        if (!strncmp(q, "field:", 6)) {
            print_field(ci, q + 6);
        } else if (!strncmp(q, "at:", 3)) {
            // Base 16 accepts the address with or without 0x, so at:F83 and at:0xF83 are the same.
            // Text that is not hexadecimal reads as 0.
            sfr *s = chip_findSFRAt(ci, (uint32_t)strtoul(q + 3, nullptr, 16));
            printf("at %s: %s\n", q + 3, s ? s->sfr_name : "none");
        } else if (!strncmp(q, "addr:", 5)) {
            print_addr(ci, (uint32_t)strtoul(q + 5, nullptr, 16));
        } else if (!strncmp(q, "linear:", 7)) {
            char *end;
            uint32_t a = (uint32_t)strtoul(q + 7, &end, 16);
            // The size is hexadecimal too: linear:2000,20 asks for 32 bytes from 0x2000. Without a
            // comma after the address the size is 1.
            int32_t n = *end == ',' ? (int32_t)strtol(end + 1, nullptr, 16) : 1;
            vector *v = chip_linearRanges(ci, a, n);
            // The query itself is the label. When no ranges come back, print_list prints no line
            // for it.
            print_list(q, v);
        } else {
            print_sfr(ci, q);
        }
    }
    // Errors that did not end the run (a second ARCH) still fail it.
    return alert_has_errors() ? 1 : 0;
}
