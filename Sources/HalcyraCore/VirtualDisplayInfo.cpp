/*
 * Joins a display's name and size into one line.
 */
#include "HalcyraCore/VirtualDisplayInfo.h"

namespace halcyra {

// Nothing is checked: a default-constructed value gives " (0×0)", leading space included.
std::string VirtualDisplayInfo::summary() const {
    return name + " (" + std::to_string(width) + "\u00D7" + std::to_string(height) + ")";
}

} // namespace halcyra
