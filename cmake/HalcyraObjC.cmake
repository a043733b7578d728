# The macOS backend's Objective-C parts. On a Mac they build with Apple's runtime and Foundation
# (HalcyraApple.cmake enables the languages).
if(APPLE)
  option(HALCYRA_OBJC "Build and test the Objective-C side of the macOS backend" ON)
  add_library(HalcyraObjCToolchain INTERFACE)
  target_compile_options(HalcyraObjCToolchain INTERFACE
    $<$<COMPILE_LANGUAGE:OBJC,OBJCXX>:-fno-objc-arc -fobjc-exceptions>)
  target_link_libraries(HalcyraObjCToolchain INTERFACE HalcyraAppleFrameworks objc Threads::Threads)
  return()
endif()

# Off Apple they build and are tested against GCC's Objective-C runtime with GNUstep Base as
# Foundation. Blocks need clang's -fblocks, so the toolchain counts as found only when the C++
# compiler is clang and GNUstep Base, the runtime's headers and the blocks runtime are all
# installed.
set(_objc_found OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  find_program(HALCYRA_GNUSTEP_CONFIG gnustep-config)
  find_path(HALCYRA_BLOCKS_INCLUDE_DIR Block.h)
  find_library(HALCYRA_BLOCKS_RUNTIME BlocksRuntime)
  find_library(HALCYRA_GNUSTEP_BASE gnustep-base)
  # GCC keeps the runtime's headers in its own include folder, which clang must not search whole.
  file(GLOB _objc_runtime_headers "/usr/lib/gcc/*/*/include/objc/runtime.h")
  list(SORT _objc_runtime_headers COMPARE NATURAL ORDER DESCENDING)
  list(GET _objc_runtime_headers 0 _objc_runtime_header)
  if(HALCYRA_GNUSTEP_CONFIG AND HALCYRA_BLOCKS_INCLUDE_DIR AND HALCYRA_BLOCKS_RUNTIME
     AND HALCYRA_GNUSTEP_BASE AND EXISTS "${_objc_runtime_header}")
    set(_objc_found ON)
  endif()
endif()

option(HALCYRA_OBJC "Build and test the Objective-C side of the macOS backend" ${_objc_found})
if(NOT HALCYRA_OBJC)
  return()
endif()
if(NOT _objc_found)
  message(FATAL_ERROR "HALCYRA_OBJC needs clang as the C++ compiler, gnustep-config, "
    "libgnustep-base-dev, libblocksruntime-dev and GCC's libobjc headers (gobjc++)")
endif()

set(CMAKE_OBJC_COMPILER "${CMAKE_C_COMPILER}")
set(CMAKE_OBJCXX_COMPILER "${CMAKE_CXX_COMPILER}")
enable_language(OBJC)
enable_language(OBJCXX)
set(CMAKE_OBJCXX_STANDARD 20)
set(CMAKE_OBJCXX_STANDARD_REQUIRED ON)
set(CMAKE_OBJCXX_EXTENSIONS OFF)

# Only the runtime's own folder, seen through a link, so GCC's other headers stay out of sight.
get_filename_component(_objc_dir "${_objc_runtime_header}" DIRECTORY)
set(_objc_headers "${CMAKE_BINARY_DIR}/ObjCRuntimeHeaders")
file(MAKE_DIRECTORY "${_objc_headers}")
file(CREATE_LINK "${_objc_dir}" "${_objc_headers}/objc" SYMBOLIC)

# The defines and header folders GNUstep asks for; its warning and optimisation flags are ours.
execute_process(COMMAND "${HALCYRA_GNUSTEP_CONFIG}" --objc-flags
  OUTPUT_VARIABLE _gnustep_flags OUTPUT_STRIP_TRAILING_WHITESPACE)
separate_arguments(_gnustep_flags UNIX_COMMAND "${_gnustep_flags}")
set(_gnustep_defines "")
set(_gnustep_includes "")
foreach(_flag IN LISTS _gnustep_flags)
  if(_flag MATCHES "^-D(.+)$")
    list(APPEND _gnustep_defines "${CMAKE_MATCH_1}")
  elseif(_flag MATCHES "^-I(/.+)$")
    if(IS_DIRECTORY "${CMAKE_MATCH_1}")
      list(APPEND _gnustep_includes "${CMAKE_MATCH_1}")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES _gnustep_defines)

add_library(HalcyraObjCToolchain INTERFACE)
target_include_directories(HalcyraObjCToolchain SYSTEM INTERFACE
  "${CMAKE_SOURCE_DIR}/Sources/MacPlatform/Compat" "${_objc_headers}" ${_gnustep_includes})
target_compile_definitions(HalcyraObjCToolchain INTERFACE
  $<$<COMPILE_LANGUAGE:OBJC,OBJCXX>:${_gnustep_defines}>)
# Manual retain and release, so the same files build where ARC exists too.
target_compile_options(HalcyraObjCToolchain INTERFACE
  $<$<COMPILE_LANGUAGE:OBJC,OBJCXX>:-fobjc-runtime=gcc -fblocks -fno-objc-arc
  -fobjc-exceptions -fexceptions -fconstant-string-class=NSConstantString>)
# The blocks runtime first: GNUstep Base exports a _Block_copy of its own that leaves clang's stack
# blocks on the stack, and the first library in the lookup order wins.
target_link_libraries(HalcyraObjCToolchain INTERFACE
  "${HALCYRA_BLOCKS_RUNTIME}" "${HALCYRA_GNUSTEP_BASE}" objc Threads::Threads)
