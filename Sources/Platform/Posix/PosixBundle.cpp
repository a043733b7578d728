/*
 * Works out where a bundle's folder, resources, executable and Info.plist values lie, starting
 * from a folder, the path of an executable or a code address. The static makers end in the private
 * constructor, which fixes the layout once; pathForResource and the key lookups then need only the
 * stored paths and dictionary. File system questions go through the error_code overloads, so a
 * failure reads as "not there" instead of throwing.
 */
#include "Platform/Posix/PosixBundle.h"

#include "Platform/Posix/PropertyList.h"

#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <link.h>
#include <system_error>

namespace halcyra::platform {

namespace fs = std::filesystem;

namespace {

// Works on the text of the path once it is absolute: symbolic links are not followed and nothing
// has to exist, so two routes to one folder through a link stay different bundles.
fs::path normalized(const fs::path& path) {
    std::error_code error;
    fs::path result = fs::absolute(path, error);
    if (error) {
        result = path;
    }
    result = result.lexically_normal();
    // "/a/b/" and "/a/b" are the same folder.
    if (!result.has_filename() && result != result.root_path()) {
        // For "/a/b/" the file name is empty and the parent is "/a/b", so only the slash goes.
        result = result.parent_path();
    }
    return result;
}

bool isDirectory(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

bool pathExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// A file that is missing, cannot be opened or is no dictionary gives an empty map, so a folder
// without Info.plist still works as a bundle.
PosixBundle::InfoDictionary readInfoDictionary(const fs::path& file) {
    PosixBundle::InfoDictionary info;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return info;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto dictionary = parsePropertyListDictionary(bytes);
    if (!dictionary) {
        return info;
    }
    for (const auto& [key, value] : *dictionary) {
        std::visit(
            [&info, &key = key](const auto& scalar) {
                // Arrays, dictionaries, dates and the like arrive as PropertyListOther and leave
                // no entry, so their keys read as absent.
                if constexpr (!std::is_same_v<std::decay_t<decltype(scalar)>, PropertyListOther>) {
                    info[key] = scalar;
                }
            },
            value);
    }
    return info;
}

// Climbs out of the folder it names; such a resource is never inside the bundle.
bool climbsOut(const fs::path& relative) {
    // Any ".." counts, even in "a/../b", which would stay inside.
    for (const auto& part : relative) {
        if (part == "..") {
            return true;
        }
    }
    return relative.is_absolute();
}

} // namespace

PosixBundle::PosixBundle(const fs::path& bundlePath, std::optional<fs::path> executablePath)
    : bundlePath_(normalized(bundlePath)) {
    const fs::path contents = bundlePath_ / "Contents";
    const bool macStyle = isDirectory(contents);
    resourcePath_ = macStyle ? contents / "Resources" : bundlePath_;
    auto info = std::make_shared<InfoDictionary>(
        readInfoDictionary((macStyle ? contents : bundlePath_) / "Info.plist"));
    // Must be set before stringForInfoKey is called below, which reads it. Copies of the bundle
    // share this one map.
    info_ = info;
    if (executablePath) {
        executablePath_ = normalized(*executablePath);
    } else if (auto name = stringForInfoKey("CFBundleExecutable"); name && !name->empty()) {
        fs::path candidate = macStyle ? contents / "MacOS" / *name : bundlePath_ / *name;
        // A CFBundleExecutable of "../tool", or one naming no existing file, leaves
        // executablePath_ empty; a path passed in by the caller is not checked.
        if (!climbsOut(fs::path(*name)) && pathExists(candidate)) {
            executablePath_ = candidate;
        }
    }
}

const PosixBundle& PosixBundle::main() {
    // Never destroyed: threads still at work while the process exits may search it.
    static const PosixBundle* bundle = [] {
        std::error_code error;
        fs::path executable = fs::read_symlink("/proc/self/exe", error);
        if (error) {
            // forExecutable looks at the folders above this name, so the current folder stands in
            // for the executable's.
            executable = fs::current_path(error) / "unknown";
        }
        return new PosixBundle(forExecutable(executable));
    }();
    return *bundle;
}

PosixBundle PosixBundle::forExecutable(const fs::path& executablePath) {
    const fs::path executable = normalized(executablePath);
    const fs::path folder = executable.parent_path();
    const fs::path contents = folder.parent_path();
    const fs::path app = contents.parent_path();
    // Names alone decide: /opt/X.app/Contents/MacOS/x gives /opt/X.app, while /usr/bin/x gives
    // /usr/bin.
    if (folder.filename() == "MacOS" && contents.filename() == "Contents" &&
        app.extension() == ".app" && app.has_stem()) {
        return PosixBundle(app, executable);
    }
    return PosixBundle(folder, executable);
}

std::optional<PosixBundle> PosixBundle::containingAddress(const void* address) {
    Dl_info info{};
    link_map* image = nullptr;
    // Asks for the loader's own entry as well, since its l_name tells the executable from a
    // library. The result is 0 when no loaded image holds the address.
    if (dladdr1(address, &info, reinterpret_cast<void**>(&image), RTLD_DL_LINKMAP) == 0) {
        return std::nullopt;
    }
    // The executable's own entry in the loader's list has an empty name.
    if (image == nullptr || image->l_name == nullptr || image->l_name[0] == '\0') {
        return main();
    }
    return forExecutable(image->l_name);
}

std::optional<PosixBundle> PosixBundle::withPath(const fs::path& path) {
    if (path.empty() || !isDirectory(path)) {
        return std::nullopt;
    }
    return PosixBundle(path, std::nullopt);
}

std::optional<std::string> PosixBundle::stringForInfoKey(const std::string& key) const {
    auto found = info_->find(key);
    if (found == info_->end()) {
        return std::nullopt;
    }
    // A boolean or number under the key is not turned into text; it reads as absent.
    if (const auto* text = std::get_if<std::string>(&found->second)) {
        return *text;
    }
    return std::nullopt;
}

std::optional<std::string> PosixBundle::bundleIdentifier() const {
    return stringForInfoKey("CFBundleIdentifier");
}

std::optional<fs::path> PosixBundle::pathForResource(const std::string& name,
                                                     const std::string& type,
                                                     const std::string& subdirectory) const {
    if (name.empty()) {
        return std::nullopt;
    }
    const std::string fileName = type.empty() ? name : name + "." + type;
    // An absolute name would replace the subdirectory here; the result is then absolute, and
    // climbsOut refuses it.
    const fs::path relative = fs::path(subdirectory) / fileName;
    if (climbsOut(relative)) {
        return std::nullopt;
    }
    fs::path candidate = resourcePath_ / relative;
    if (!pathExists(candidate)) {
        return std::nullopt;
    }
    return candidate.lexically_normal();
}

} // namespace halcyra::platform
