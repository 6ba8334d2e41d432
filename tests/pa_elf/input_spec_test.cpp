/*
 * Registers one GoogleTest case that checks nothing and so passes.
 */
#include <gtest/gtest.h>
TEST(P2, X) {}
