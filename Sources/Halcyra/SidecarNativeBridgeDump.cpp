// The diagnostic dump: the framework's view written into the log between two markers.

#include "Dispatch/MainQueue.h"
#include "Halcyra/SidecarNativeBridge.h"
#include "Halcyra/SidecarNativeBridgeSupport.h"

namespace halcyra {

using bridgeSupport::boolText;

// If the bridge is gone by the time this runs, the dump is skipped, but the completion still
// receives the log file's location.
void SidecarNativeBridge::dumpDiagnostics(std::string currentStateDescription,
                                          std::string screenSummary, DumpCompletion completion) {
    bridgeQueue_.async([weakSelf = weak_from_this(), logger = &logger_, mainQueue = &mainQueue_,
                        currentStateDescription = std::move(currentStateDescription),
                        screenSummary = std::move(screenSummary),
                        completion = std::move(completion)] {
        if (auto self = weakSelf.lock()) {
            self->bridgeSequence_.assertCurrent();
            self->runDump(currentStateDescription, screenSummary);
        }
        // Every line above is in the file once the flush reports.
        logger->flush([logger, mainQueue, completion] {
            // The flush calls back on the logger's queue, so this hop brings the caller's
            // completion to the main queue.
            mainQueue->async([logger, completion] {
                if (completion) {
                    completion(logger->logFileURL());
                }
            });
        });
    });
}

// Runs on the bridge queue, where monitoring also sets and clears the registrations read here.
void SidecarNativeBridge::runDump(const std::string& currentStateDescription,
                                  const std::string& screenSummary) {
    logger_.info("=== BEGIN SidecarCore Diagnostic Dump ===");
    logger_.info(std::string("FrameworkAvailable=") + boolText(isFrameworkAvailable()));
    logger_.info("StateMachine=" + currentStateDescription);
    logger_.info("ActiveVirtualScreen=" + screenSummary);
    // An unregistered name leaves no line at all, so both generation lines are absent while
    // monitoring is stopped. A failed read prints 0, the same as a real state of 0.
    const auto logGeneration = [this](const char* label, const DarwinRegistration& registration) {
        if (!registration.registered) {
            return;
        }
        std::uint64_t state = 0;
        if (notifyService_.getState(registration.token, state) !=
            platform::NotifyService::statusOK) {
            state = 0;
        }
        logger_.info(std::string(label) + std::to_string(state));
    };
    logGeneration("Darwin device-generation=", deviceGeneration_);
    logGeneration("Darwin connection-generation=", connectionGeneration_);

    // All four are read before any is printed, so the dump shows one moment.
    const std::pair<const char*, std::vector<DevicePair>> lists[] = {
        {"manager.devices", readManagerDevices("devices")},
        {"manager.connectedDevices", readManagerDevices("connectedDevices")},
        {"manager.recentDevices", readManagerDevices("recentDevices")},
        {"SidecarDevice.allDevicesByForcingFetchFromRelay(true)", forceFetchAllDevices()},
    };
    // The entries were evaluated in the order written, so the forced fetch came after the three
    // manager lists were read. An empty list still prints its header, with count=0.
    for (const auto& [label, pairs] : lists) {
        logger_.info(std::string(label) + ": count=" + std::to_string(pairs.size()));
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const auto& device = pairs[i].snapshot;
            // One call per device: the logger escapes line breaks, so even a name containing one
            // stays on a single line.
            logger_.info("  [" + std::to_string(i) + "] name=\"" + device.name + "\" model=" +
                         device.model + " isReality=" + boolText(device.isRealityDevice) +
                         " offersDisplay=" + boolText(device.offersAdditionalDisplay) +
                         " status=" + std::to_string(device.status) + " id=" + device.id);
        }
    }
    // Each line is queued on its own, so messages logged by other threads meanwhile can appear
    // between the two markers.
    logger_.info("=== END SidecarCore Diagnostic Dump ===");
}

} // namespace halcyra
