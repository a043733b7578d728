/*
 * Checks the block of lines that dumpDiagnostics writes to the log: its exact text and order, when
 * the Darwin states are part of it, and that the completion gets the log's path. The dump helper
 * asks for a dump, reads the log file from disk while the completion runs, and returns the lines
 * from the last begin marker on, so startup lines and earlier dumps don't disturb the comparison.
 * Devices and notification states are set in the simulated world beforehand. The last test
 * releases the bridge right after asking and accepts a whole dump or none.
 */
#include "BridgeTestSupport.h"
#include "SimulatedMac/SimulatedWorld.h"

#include <gmock/gmock.h>

namespace halcyra {
namespace {

using sim::SidecarWorld;
using sim::SimSidecarDevice;
using testing::BridgeTest;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

class BridgeDumpTest : public BridgeTest {
protected:
    // The dump's lines, read from the file at the moment the completion ran.
    std::vector<std::string> dump(const std::string& state, const std::string& screen) {
        // Optional, so that a completion that has not run can be told from a log file without
        // lines.
        std::optional<std::vector<std::string>> atCompletion;
        bridge->dumpDiagnostics(state, screen, [&](const std::filesystem::path& url) {
            EXPECT_TRUE(dispatch::MainQueue::isMainThread());
            EXPECT_EQ(url, log.logger().logFileURL());
            // Read here and not after the wait: a later read could find lines flushed in the
            // meantime and hide a dump that reported too early.
            atCompletion = linesOfFile(url);
        });
        EXPECT_TRUE(
            dispatch::RunLoop::main().runUntil([&] { return atCompletion.has_value(); }, 30));
        // ASSERT macros can't be used in a function that returns a value. The EXPECT above records
        // the failure, and the caller gets an empty list to compare.
        if (!atCompletion) {
            return {};
        }
        // From the last begin marker on: the log may hold earlier dumps.
        const auto begin = std::find(atCompletion->rbegin(), atCompletion->rend(),
                                     "INFO === BEGIN SidecarCore Diagnostic Dump ===");
        // The base of a reverse iterator lies one past its element, so stepping back gives the
        // marker itself: for a marker at index 5, base is 6 and prev returns 5. Without a marker
        // both ends are equal and the result is empty.
        return {begin == atCompletion->rend() ? atCompletion->end() : std::prev(begin.base()),
                atCompletion->end()};
    }

    // The file as it is, without flushing: the dump must have flushed it.
    static std::vector<std::string> linesOfFile(const std::filesystem::path& url) {
        std::vector<std::string> lines;
        std::ifstream file(url);
        for (std::string line; std::getline(file, line);) {
            // Turns a file line into the "LEVEL message" form the tests compare. For "[time]
            // [INFO] text", level is 5 and end is 12, so the two pieces are the 4 characters from
            // 8, "INFO", and the rest from 14, "text". The first matches are used, so brackets
            // inside the message stay as they are.
            const auto level = line.find("] [");
            const auto end = line.find("] ", level + 3);
            lines.push_back(line.substr(level + 3, end - level - 3) + " " + line.substr(end + 2));
        }
        return lines;
    }
};

// Monitoring is not started, so there are no registrations to read Darwin states from. ElementsAre
// compares the whole block and would fail on an extra line.
TEST_P(BridgeDumpTest, ListsEveryDeviceListWithoutDarwinLinesWhenNeverStarted) {
    const auto visionPro = world.addDevice(SimSidecarDevice::visionPro(testing::visionProID));
    auto nameless = SimSidecarDevice::make(testing::iPadID, "", "iPad13,8", false, false, 42);
    // Devices are printed in the order they were added, which gives the headset [0] and the iPad
    // [1].
    world.addDevice(nameless);
    world.addDevice(SimSidecarDevice::make(testing::secondVisionProID, "Attic Vision Pro",
                                           "RealityDevice14,1", true),
                    SidecarWorld::Visibility::relayOnly);
    // Being connected puts the headset in connectedDevices and, as the expected lines show, in
    // recentDevices too; the iPad is in neither.
    world.setConnected(visionPro, true);

    // Built once, because the same headset is printed under four headings.
    const std::string vp = "name=\"Apple Vision Pro\" model=RealityDevice14,1 isReality=true "
                           "offersDisplay=true status=0 id=" +
                           std::string(testing::visionProID);
    const std::string ipad = "name=\"\" model=iPad13,8 isReality=false offersDisplay=false "
                             "status=42 id=" +
                             std::string(testing::iPadID);
    const std::string attic = "name=\"Attic Vision Pro\" model=RealityDevice14,1 isReality=true "
                              "offersDisplay=true status=0 id=" +
                              std::string(testing::secondVisionProID);
    // The relay fetch comes last, after the three lists were read, so only it sees the attic.
    EXPECT_THAT(
        dump("connected(attemptID: 3)", "Mac Virtual Display (3840x2160)"),
        ElementsAre("INFO === BEGIN SidecarCore Diagnostic Dump ===",
                    "INFO FrameworkAvailable=true", "INFO StateMachine=connected(attemptID: 3)",
                    "INFO ActiveVirtualScreen=Mac Virtual Display (3840x2160)",
                    "INFO manager.devices: count=2", "INFO   [0] " + vp, "INFO   [1] " + ipad,
                    "INFO manager.connectedDevices: count=1", "INFO   [0] " + vp,
                    "INFO manager.recentDevices: count=1", "INFO   [0] " + vp,
                    "INFO SidecarDevice.allDevicesByForcingFetchFromRelay(true): count=3",
                    "INFO   [0] " + vp, "INFO   [1] " + ipad, "INFO   [2] " + attic,
                    "INFO === END SidecarCore Diagnostic Dump ==="));
}

TEST_P(BridgeDumpTest, PrintsTheDarwinStatesWhileMonitoringAndEmptyListsAsZeroCounts) {
    bridge->startMonitoring();
    // The startup work has to finish first, so that both names are registered when the dump reads
    // their states.
    settle();
    auto& notify = sim::SimulatedWorld::current().notifyService();
    // The largest unsigned 64-bit value: passed through a signed type on its way to the log, it
    // would come out as a negative number.
    notify.setState(SidecarWorld::deviceGenerationName(), 18446744073709551615ull);
    notify.setState(SidecarWorld::connectionGenerationName(), 12);

    EXPECT_THAT(
        dump("armed", "none"),
        ElementsAre(
            "INFO === BEGIN SidecarCore Diagnostic Dump ===", "INFO FrameworkAvailable=true",
            "INFO StateMachine=armed", "INFO ActiveVirtualScreen=none",
            "INFO Darwin device-generation=18446744073709551615",
            "INFO Darwin connection-generation=12", "INFO manager.devices: count=0",
            "INFO manager.connectedDevices: count=0", "INFO manager.recentDevices: count=0",
            "INFO SidecarDevice.allDevicesByForcingFetchFromRelay(true): count=0",
            "INFO === END SidecarCore Diagnostic Dump ==="));

    bridge->stopMonitoring();
    const auto afterStop = dump("idle", "none");
    // The block above has eleven lines; without the two Darwin lines nine are left.
    EXPECT_EQ(afterStop.size(), 9u) << "no Darwin lines once stopped";
}

TEST_P(BridgeDumpTest, CompletionRunsEvenWhenTheBridgeIsGone) {
    std::optional<std::filesystem::path> dumped;
    bridge->dumpDiagnostics("armed", "none", [&](const auto& url) { dumped = url; });
    bridge.reset();
    // The completion must not depend on the bridge being alive, so the path has to arrive even if
    // the dump itself was skipped.
    ASSERT_TRUE(dispatch::RunLoop::main().runUntil([&] { return dumped.has_value(); }, 30));
    EXPECT_EQ(*dumped, log.logger().logFileURL());
    // The dump may have started before the release; it is then whole, never cut short.
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    // A single line is the construction line, which means the dump did not run. Otherwise the dump
    // starts at index 1, because nothing else was asked of this bridge.
    if (lines.size() > 1) {
        EXPECT_EQ(lines[1], "INFO === BEGIN SidecarCore Diagnostic Dump ===");
        EXPECT_EQ(lines.back(), "INFO === END SidecarCore Diagnostic Dump ===");
    }
}

HALCYRA_INSTANTIATE_ON_RUNTIMES(BridgeDumpTest);

} // namespace
} // namespace halcyra
