/*
 * Appends each list of files to a history and returns copies of it, so a later reveal or reset
 * does not alter what a reader holds.
 */
#include "SimulatedMac/SimWorkspace.h"

namespace halcyra::sim {

void SimWorkspace::activateFileViewerSelectingURLs(
    const std::vector<std::filesystem::path>& fileURLs) {
    std::lock_guard lock(mutex_);
    reveals_.push_back(fileURLs);
}

std::vector<std::vector<std::filesystem::path>> SimWorkspace::reveals() const {
    std::lock_guard lock(mutex_);
    return reveals_;
}

void SimWorkspace::reset() {
    std::lock_guard lock(mutex_);
    reveals_.clear();
}

} // namespace halcyra::sim
