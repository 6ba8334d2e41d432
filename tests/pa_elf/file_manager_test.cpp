/*
 * Registers one GoogleTest case whose empty body passes once run.
 */
#include <gtest/gtest.h>
TEST(P3, X) {}
