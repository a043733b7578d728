#pragma once

#include "Platform/Workspace.h"

#include <mutex>

namespace halcyra::sim {

// The simulated Mac's workspace, one per process: a reveal is recorded (the files it would
// show selected, in order), nothing is opened. Safe from any thread.
class SimWorkspace final : public platform::Workspace {
public:
    void
    activateFileViewerSelectingURLs(const std::vector<std::filesystem::path>& fileURLs) override;

    // Every reveal so far, oldest first.
    std::vector<std::vector<std::filesystem::path>> reveals() const;
    void reset();

private:
    mutable std::mutex mutex_;
    std::vector<std::vector<std::filesystem::path>> reveals_;
};

} // namespace halcyra::sim
