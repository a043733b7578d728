#include "MacPlatform/MacMainBundle.h"

#import <Foundation/Foundation.h>
#include <dlfcn.h>
#include <filesystem>

namespace halcyra::platform {

namespace {

std::optional<std::string> text(NSString* value) {
    if (value == nil || ![value isKindOfClass:[NSString class]]) {
        return std::nullopt;
    }
    const char* utf8 = [value UTF8String];
    if (utf8 == nullptr) {
        return std::nullopt;
    }
    return std::string(utf8);
}

// Nil for the empty text, which the bundle calls take as "none".
NSString* foundationText(const std::string& value) {
    if (value.empty()) {
        return nil;
    }
    return [[[NSString alloc] initWithBytes:value.data()
                                     length:value.size()
                                   encoding:NSUTF8StringEncoding] autorelease];
}

// The instance calls, shared by the main bundle and the bundles it opens.
struct BundleCalls {
    static std::string bundlePath(NSBundle* bundle) {
        @autoreleasepool {
            return text([bundle bundlePath]).value_or(std::string());
        }
    }
    static std::optional<std::string> resourcePath(NSBundle* bundle) {
        @autoreleasepool {
            return text([bundle resourcePath]);
        }
    }
    static std::optional<std::string> executablePath(NSBundle* bundle) {
        @autoreleasepool {
            return text([bundle executablePath]);
        }
    }
    static std::optional<std::string> bundleIdentifier(NSBundle* bundle) {
        @autoreleasepool {
            return text([bundle bundleIdentifier]);
        }
    }
    static std::optional<std::string> objectForInfoDictionaryKey(NSBundle* bundle,
                                                                 const std::string& key) {
        @autoreleasepool {
            NSString* name = foundationText(key);
            if (name == nil) {
                return std::nullopt;
            }
            return text([bundle objectForInfoDictionaryKey:name]);
        }
    }
    static std::optional<std::string> pathForResource(NSBundle* bundle, const std::string& name,
                                                      const std::string& type,
                                                      const std::string& subdirectory) {
        @autoreleasepool {
            NSString* resource = foundationText(name);
            if (resource == nil) {
                return std::nullopt;
            }
            return text([bundle pathForResource:resource
                                         ofType:foundationText(type)
                                    inDirectory:foundationText(subdirectory)]);
        }
    }
};

// A bundle the main bundle opened; holds it retained.
class MacBundle final : public Bundle {
public:
    explicit MacBundle(NSBundle* bundle) : bundle_([bundle retain]) {}
    ~MacBundle() override {
        @autoreleasepool {
            [bundle_ release];
        }
    }
    MacBundle(const MacBundle&) = delete;
    MacBundle& operator=(const MacBundle&) = delete;

    std::string bundlePath() const override { return BundleCalls::bundlePath(bundle_); }
    std::optional<std::string> resourcePath() const override {
        return BundleCalls::resourcePath(bundle_);
    }
    std::optional<std::string> executablePath() const override {
        return BundleCalls::executablePath(bundle_);
    }
    std::optional<std::string> bundleIdentifier() const override {
        return BundleCalls::bundleIdentifier(bundle_);
    }
    std::optional<std::string> objectForInfoDictionaryKey(const std::string& key) const override {
        return BundleCalls::objectForInfoDictionaryKey(bundle_, key);
    }
    std::optional<std::string> pathForResource(const std::string& name, const std::string& type,
                                               const std::string& subdirectory) const override {
        return BundleCalls::pathForResource(bundle_, name, type, subdirectory);
    }

private:
    NSBundle* const bundle_;
};

std::shared_ptr<const Bundle> openBundle(const std::string& path) {
    @autoreleasepool {
        NSString* folder = foundationText(path);
        NSBundle* bundle = folder != nil ? [NSBundle bundleWithPath:folder] : nil;
        if (bundle == nil) {
            return nullptr;
        }
        return std::make_shared<const MacBundle>(bundle);
    }
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

NSBundle* mainBundle() {
    @autoreleasepool {
        return [[NSBundle mainBundle] retain];
    }
}

} // namespace

MacMainBundle::MacMainBundle() : bundle_(mainBundle()) {}

MacMainBundle::~MacMainBundle() {
    @autoreleasepool {
        [static_cast<NSBundle*>(bundle_) release];
    }
}

std::string MacMainBundle::bundlePath() const {
    return BundleCalls::bundlePath(static_cast<NSBundle*>(bundle_));
}

std::optional<std::string> MacMainBundle::resourcePath() const {
    return BundleCalls::resourcePath(static_cast<NSBundle*>(bundle_));
}

std::optional<std::string> MacMainBundle::executablePath() const {
    return BundleCalls::executablePath(static_cast<NSBundle*>(bundle_));
}

std::optional<std::string> MacMainBundle::bundleIdentifier() const {
    return BundleCalls::bundleIdentifier(static_cast<NSBundle*>(bundle_));
}

std::optional<std::string> MacMainBundle::objectForInfoDictionaryKey(const std::string& key) const {
    return BundleCalls::objectForInfoDictionaryKey(static_cast<NSBundle*>(bundle_), key);
}

std::optional<std::string> MacMainBundle::pathForResource(const std::string& name,
                                                          const std::string& type,
                                                          const std::string& subdirectory) const {
    return BundleCalls::pathForResource(static_cast<NSBundle*>(bundle_), name, type, subdirectory);
}

std::shared_ptr<const Bundle> MacMainBundle::bundleWithPath(const std::string& path) const {
    return openBundle(path);
}

std::shared_ptr<const Bundle> MacMainBundle::bundleContainingAddress(const void* address) const {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
        return nullptr;
    }
    const std::string image = info.dli_fname;
    if (const auto executable = executablePath(); executable && sameFile(image, *executable)) {
        return std::make_shared<const MacBundle>(static_cast<NSBundle*>(bundle_));
    }
    return openBundle(std::filesystem::path(image).parent_path().string());
}

} // namespace halcyra::platform
