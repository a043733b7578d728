#include "HalcyraCore/LaunchAgentPolicy.h"

#include "HalcyraCore/TextSearch.h"
#include "HalcyraCore/UnicodeText.h"
#include "Platform/Posix/HomeDirectory.h"

#include <array>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace halcyra {

namespace {

std::optional<std::string> homeOfUser(const std::string& user) {
    if (user.empty()) {
        return platform::homeDirectory().string();
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system states no limit, hence the fixed fallback size.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    // An unknown user is reported as success with a null result, so both must be checked. The
    // folder is copied into a string because pw_dir points into the local buffer.
    if (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
        result->pw_dir) {
        return std::string(result->pw_dir);
    }
    return std::nullopt;
}

std::string expandTilde(const std::string& path) {
    if (path.empty() || path.front() != '~') {
        return path;
    }
    const std::size_t slash = path.find('/');
    // For "~user/bin" the slash is at 5, so the name is the 4 characters "user" and "/bin" is
    // appended to the home folder. "~" and "~/bin" give an empty name, which means the current
    // user.
    const std::string user =
        path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::optional<std::string> home = homeOfUser(user);
    if (!home) {
        return path; // an unknown user's tilde stays as written
    }
    return *home + (slash == std::string::npos ? std::string() : path.substr(slash));
}

// Whether XML 1.0 carries the text unchanged: valid UTF-8 of allowed characters. A carriage
// return is refused too, since every XML reader turns it into a line feed.
bool isXMLSafe(const std::string& text) {
    // nextCodePoint moves the index forward, so the loop has no step of its own. A malformed
    // sequence ends it at once.
    for (std::size_t index = 0; index < text.size();) {
        const std::optional<char32_t> c = nextCodePoint(text, index);
        const bool allowed =
            c && (*c == 0x9 || *c == 0xA || (*c >= 0x20 && *c <= 0xD7FF) ||
                  (*c >= 0xE000 && *c <= 0xFFFD) || (*c >= 0x10000 && *c <= 0x10FFFF));
        if (!allowed) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string LaunchAgentPolicy::standardizedPath(const std::string& path) {
    const std::string expanded = expandTilde(path);
    const bool absolute = !expanded.empty() && expanded.front() == '/';

    std::vector<std::string> components;
    std::size_t position = 0;
    while (position <= expanded.size()) {
        std::size_t slash = expanded.find('/', position);
        if (slash == std::string::npos) {
            slash = expanded.size();
        }
        std::string component = expanded.substr(position, slash - position);
        position = slash + 1;
        if (component.empty() || component == ".") {
            continue;
        }
        // Parent references fold away in absolute paths only; a relative one has no anchor.
        if (component == ".." && absolute) {
            if (!components.empty()) {
                components.pop_back();
            }
            continue;
        }
        components.push_back(std::move(component));
    }

    std::string result = absolute ? "/" : "";
    for (std::size_t index = 0; index < components.size(); ++index) {
        result += (index == 0 ? "" : "/") + components[index];
    }
    if (absolute && components.size() > 1 && components.front() == "private") {
        std::string rest = result.substr(std::string("/private").size());
        std::error_code error;
        if (std::filesystem::exists(rest, error)) {
            return rest;
        }
    }
    return result;
}

bool LaunchAgentPolicy::isTransientExecutablePath(const std::string& path) {
    const std::string trimmedPath = trimmingWhiteSpace(path);
    if (trimmedPath.empty()) {
        return true;
    }
    const std::string p = lowercasedUtf8(standardizedPath(trimmedPath));
    return p.starts_with("/volumes/") || contains(p, "/apptranslocation/") ||
           p.starts_with("/tmp/") || p.starts_with("/private/tmp/") || contains(p, "/deriveddata/");
}

std::optional<std::string> LaunchAgentPolicy::resolveInstallableExecutablePath(
    const std::optional<std::string>& bundleExecutablePath, const std::string& fallbackPath,
    const std::function<bool(const std::string&)>& fileExists) {
    // Without a fileExists function no candidate is usable. The transient test comes first, so the
    // caller's check is not run for rejected paths.
    const auto usable = [&](const std::string& candidate) {
        return !candidate.empty() && !isTransientExecutablePath(candidate) && fileExists &&
               fileExists(candidate);
    };
    // The bundle's executable is preferred. If it is absent or unusable, the fallback must pass
    // the same tests. The result is the trimmed text, not its standardized form.
    if (bundleExecutablePath) {
        if (std::string candidate = trimmingWhiteSpace(*bundleExecutablePath); usable(candidate)) {
            return candidate;
        }
    }
    if (std::string candidate = trimmingWhiteSpace(fallbackPath); usable(candidate)) {
        return candidate;
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>>
LaunchAgentPolicy::buildPlistData(const std::string& label, const std::string& executablePath,
                                  const platform::PropertyListSerialization& propertyLists) {
    const std::string trimmedLabel = trimmingWhiteSpace(label);
    const std::string trimmedPath = trimmingWhiteSpace(executablePath);
    if (trimmedLabel.empty() || trimmedPath.empty() || !isXMLSafe(trimmedLabel) ||
        !isXMLSafe(trimmedPath)) {
        return std::nullopt;
    }
    using platform::PropertyListObject;
    // The path is a single array element, so spaces in it need no quoting. launchd starts the
    // program when the agent is loaded and, with KeepAlive false, does not restart it after it
    // exits.
    const PropertyListObject agent(PropertyListObject::Dictionary{
        {"Label", trimmedLabel},
        {"ProgramArguments", PropertyListObject::Array{trimmedPath}},
        {"RunAtLoad", true},
        {"KeepAlive", false},
        {"ProcessType", "Interactive"},
    });
    const std::optional<std::string> data =
        propertyLists.dataWithPropertyList(agent, platform::PropertyListSerialization::Format::xml);
    if (!data || data->empty()) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(data->begin(), data->end());
}

bool LaunchAgentPolicy::shouldAutoInstallOnLaunch(bool hasConfiguredOnce, bool userEnabled, bool) {
    // False only when setup has been done once and the user has the agent turned off, so a first
    // launch installs it even without a choice by the user.
    return userEnabled || !hasConfiguredOnce;
}

} // namespace halcyra
