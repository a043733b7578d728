// The texts this program's tests expect are the shipped English ones, so L10n is set up before
// any test runs, as the agent's entry sets it up.
#include "Support/PosixL10n.h"

namespace {

[[maybe_unused]] const auto* const l10nSetUp =
    ::testing::AddGlobalTestEnvironment(new halcyra::test::PosixL10nEnvironment);

} // namespace
