#pragma once

#include <filesystem>
#include <vector>

namespace halcyra::platform {

// The user's workspace: the file viewer's reveal. Opens file viewer windows showing the given
// files selected, and brings the file viewer to the front. Returns at once.
class Workspace {
public:
    virtual ~Workspace() = default;

    virtual void
    activateFileViewerSelectingURLs(const std::vector<std::filesystem::path>& fileURLs) = 0;
};

} // namespace halcyra::platform
