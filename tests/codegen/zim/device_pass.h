// Loads a device from the staged installation and starts a fresh pass on its
// memory spaces, for the in-process tests of the baseline/mid-range target.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "codegen/front/main.h"
#include "codegen/front/passes.h"
#include "codegen/front/spaces.h"
#include "codegen/zim/setup.h"
#include "device/chipinfo.h"
#include "tests/codegen/tree/cgtree_harness.h"

inline void device_pass(const char *device)
{
    cur_chip = chipinfo_get((std::string(WEX_STAGE_VERSION_DIR) + "/zim/dat/zimc.ini").c_str(), device);
    ASSERT_NE(cur_chip, nullptr);
    settings_reset();
    setup_reset();
    spacesDescribeDevice(cur_chip, nullptr);
    cgtree::fresh_pass(device_memspaces);
}
