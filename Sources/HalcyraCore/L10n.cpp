#include "HalcyraCore/L10n.h"

namespace halcyra {

// Placeholder until the tables are read: every key stands for itself.
std::string L10n::t(const std::string& key) {
    return key;
}

} // namespace halcyra
