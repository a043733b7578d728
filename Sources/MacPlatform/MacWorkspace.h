#pragma once

#include "Platform/Workspace.h"

namespace halcyra::platform {

// The workspace port over [NSWorkspace sharedWorkspace]: the file viewer's reveal. A path that
// cannot be a file URL (empty, or not in the file system's encoding) is left out of the reveal.
// Callable from any thread.
class MacWorkspace final : public Workspace {
public:
    void
    activateFileViewerSelectingURLs(const std::vector<std::filesystem::path>& fileURLs) override;
};

} // namespace halcyra::platform
