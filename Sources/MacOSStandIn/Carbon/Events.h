// Stands for the SDK's <HIToolbox/Events.h>: the modifier-key masks and the keyboard-type call.
#pragma once

#include <MacTypes.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    cmdKey = 1 << 8,
    shiftKey = 1 << 9,
    optionKey = 1 << 11,
    controlKey = 1 << 12,
};

// The physical keyboard type, as UCKeyTranslate wants it.
UInt8 LMGetKbdType(void);

#ifdef __cplusplus
}
#endif
