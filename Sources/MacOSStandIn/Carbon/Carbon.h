// Stands for the SDK's <Carbon/Carbon.h>: the event manager's hot keys, the text input sources
// and key translation, over CoreFoundation.
#pragma once

#include <Carbon/CarbonEvents.h>
#include <Carbon/Events.h>
#include <Carbon/MacErrors.h>
#include <Carbon/TextInputSources.h>
#include <Carbon/UnicodeUtilities.h>
#include <CoreFoundation/CoreFoundation.h>
#include <MacTypes.h>
