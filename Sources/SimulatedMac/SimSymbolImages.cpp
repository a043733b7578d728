/*
 * Makes a new image object on each successful lookup, so two lookups of one name give separate
 * images; failure is a null pointer.
 */
#include "SimulatedMac/SimSymbolImages.h"

#include "SimulatedMac/SimImage.h"

namespace halcyra::sim {

std::shared_ptr<platform::Image>
SimSymbolImages::imageWithSystemSymbolName(const std::string& name,
                                           const std::string& accessibilityDescription) {
    if (!available_ || name.empty()) {
        return nullptr;
    }
    return std::make_shared<SimImage>(name, accessibilityDescription);
}

} // namespace halcyra::sim
