# The Mac build: Apple's compilers and SDK, the system frameworks and Apple's Objective-C runtime.
# Nothing that stands in for them on this machine (GNUstep, libplist, ICU) is looked for.
if(NOT CMAKE_OSX_ARCHITECTURES STREQUAL "arm64")
  message(WARNING "The Mac build targets Apple silicon (arm64), not '${CMAKE_OSX_ARCHITECTURES}'")
endif()

enable_language(OBJC)
enable_language(OBJCXX)
set(CMAKE_OBJCXX_STANDARD 20)
set(CMAKE_OBJCXX_STANDARD_REQUIRED ON)
set(CMAKE_OBJCXX_EXTENSIONS OFF)
# Manual retain and release, as in the build over GNUstep, so one set of files serves both.
add_compile_options($<$<COMPILE_LANGUAGE:OBJC,OBJCXX>:-fno-objc-arc>)

# What the agent calls on a Mac: AppKit for the status item, menu, alert and application,
# Foundation for defaults, bundles, notifications and property lists, IOKit for the power
# assertion, Carbon for the hotkey and keyboard layouts, CoreGraphics for the screens and the
# session, ApplicationServices around them.
add_library(HalcyraAppleFrameworks INTERFACE)
foreach(_framework IN ITEMS Foundation AppKit IOKit Carbon CoreGraphics ApplicationServices)
  target_link_libraries(HalcyraAppleFrameworks INTERFACE "-framework ${_framework}")
endforeach()

# libuuid's calls are part of the system library on macOS, so the link names nothing.
add_library(PkgConfig::UUID INTERFACE IMPORTED)
