# Lays out Halcyra_HalcyraCore.bundle/<code>.lproj/Localizable.strings beside the executables,
# where the localization's default bundle search finds it without any setting.
set(HALCYRA_RESOURCES_DIR "${CMAKE_SOURCE_DIR}/Sources/HalcyraCore/Resources")
set(HALCYRA_RESOURCE_BUNDLE_NAME "Halcyra_HalcyraCore.bundle")
file(GLOB_RECURSE HALCYRA_STRINGS_FILES CONFIGURE_DEPENDS "${HALCYRA_RESOURCES_DIR}/*.lproj/*")

# Copies the string tables to `destination` as a custom target, laid out again whenever a table
# changes. Its stamp, ${CMAKE_CURRENT_BINARY_DIR}/<target>.stamp, stays outside the bundle, which
# then holds the tables only (a signed application seals every file in it).
function(halcyra_resource_bundle target destination comment)
  set(_stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}.stamp")
  add_custom_command(
    OUTPUT "${_stamp}"
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${destination}"
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${HALCYRA_RESOURCES_DIR}" "${destination}"
    COMMAND ${CMAKE_COMMAND} -E touch "${_stamp}"
    DEPENDS ${HALCYRA_STRINGS_FILES}
    COMMENT "${comment}"
    VERBATIM)
  add_custom_target(${target} DEPENDS "${_stamp}")
endfunction()

halcyra_resource_bundle(HalcyraResourceBundle "${HALCYRA_BIN_DIR}/${HALCYRA_RESOURCE_BUNDLE_NAME}"
  "Laying out ${HALCYRA_RESOURCE_BUNDLE_NAME}")

# Every executable of the build gets the bundle beside it.
function(halcyra_executable_resources target)
  add_dependencies(${target} HalcyraResourceBundle)
endfunction()
