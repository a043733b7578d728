// Every test case starts from what a new process would have: a fresh simulated Mac, an empty
// main loop on the real clock, and localization without an override or cached tables. Linked
// into each test program that uses the simulated Mac, so its cases also pass run together in
// one process, in any order.

#include "Dispatch/RunLoop.h"
#include "HalcyraCore/L10n.h"
#include "SimulatedMac/SimulatedWorld.h"

#include <gtest/gtest.h>

namespace halcyra::testsupport {
namespace {

class FreshProcessState final : public ::testing::EmptyTestEventListener {
    // Before the fixture is made, so what the fixture sets up lands in the fresh state.
    void OnTestStart(const ::testing::TestInfo&) override {
        dispatch::RunLoop::main().discardAll();
        dispatch::RunLoop::main().setClock(nullptr);
        sim::SimulatedWorld::reset();
        L10n::setOverrideLanguage(std::nullopt);
        L10n::setSearchBundlesForTesting(std::nullopt);
        L10n::clearCacheForTesting();
    }
};

const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshProcessState);
    return true;
}();

} // namespace
} // namespace halcyra::testsupport
