#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace halcyra {

struct SidecarDeviceSnapshot;

// The text rules that tell whether a device or screen name denotes a Vision Pro. Pure and
// stateless, so any thread may call them at any time.
class DeviceNameMatcher {
public:
    DeviceNameMatcher() = delete;

    // Substrings of a normalized name that mark it as a Vision Pro, in the order they are tried.
    static constexpr std::array<std::string_view, 4> explicitVisionMarkers{
        "vision pro", "apple vision", "realitydevice", "visionpro"};

    // Substrings of a normalized name that mark another kind of device, in the order they are
    // tried.
    static constexpr std::array<std::string_view, 8> knownNonVisionWords{
        "airpods", "iphone", "ipad", "apple watch", "homepod", "soundbar", "apple tv", "macbook"};

    // Compatibility-composed, typographic quotes and zero-width characters tamed, whitespace runs
    // collapsed to single spaces and trimmed, lower-cased without regard to locale. Ill-formed
    // UTF-8 comes out as U+FFFD, one per maximal ill-formed subsequence.
    static std::string normalize(std::string_view text);

    // True when the name denotes another kind of device; an explicit Vision Pro marker wins.
    static bool isKnownNonVisionDevice(std::string_view name);

    // True when the name is taken to be the Vision Pro. A non-empty keyword replaces the marker
    // test: the name must then contain the keyword.
    static bool matchesVisionPro(std::string_view name,
                                 const std::optional<std::string>& customKeyword);

    // Unicode full lower-case mapping of the root locale, nothing else (for model codes).
    static std::string lowercased(std::string_view text);

private:
    friend struct SidecarDeviceSnapshot;

    static bool isExplicitVisionName(std::string_view normalized);
    static bool containsKnownNonVisionWord(std::string_view normalized);
    static bool isKnownNonVisionNormalized(std::string_view normalized);
    // Both arguments already normalized; an empty keyword means none.
    static bool matchesVisionProNormalized(std::string_view normalized,
                                           std::string_view normalizedKeyword);
};

} // namespace halcyra
