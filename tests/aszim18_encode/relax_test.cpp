// Branch, jump and call relaxation; temporary labels seen from the
// referring statement.
#include "fixture.h"

namespace {

using W = std::vector<uint16_t>;

TEST(placeholder, none) {}

}  // namespace
