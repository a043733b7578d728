# Lays out Halcyra_HalcyraCore.bundle/<code>.lproj/Localizable.strings beside the executables,
# where the localization's default bundle search finds it without any setting.
set(HALCYRA_RESOURCES_DIR "${CMAKE_SOURCE_DIR}/Sources/HalcyraCore/Resources")
set(HALCYRA_RESOURCE_BUNDLE_NAME "Halcyra_HalcyraCore.bundle")
file(GLOB_RECURSE HALCYRA_STRINGS_FILES CONFIGURE_DEPENDS "${HALCYRA_RESOURCES_DIR}/*.lproj/*")

# Copies the string tables to `destination` as a custom target, laid out again whenever a table
# changes.
function(halcyra_resource_bundle target destination comment)
  add_custom_command(
    OUTPUT "${destination}/.stamp"
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${destination}"
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${HALCYRA_RESOURCES_DIR}" "${destination}"
    COMMAND ${CMAKE_COMMAND} -E touch "${destination}/.stamp"
    DEPENDS ${HALCYRA_STRINGS_FILES}
    COMMENT "${comment}"
    VERBATIM)
  add_custom_target(${target} DEPENDS "${destination}/.stamp")
endfunction()

halcyra_resource_bundle(HalcyraResourceBundle "${HALCYRA_BIN_DIR}/${HALCYRA_RESOURCE_BUNDLE_NAME}"
  "Laying out ${HALCYRA_RESOURCE_BUNDLE_NAME}")

# Every executable of the build gets the bundle beside it.
function(halcyra_executable_resources target)
  add_dependencies(${target} HalcyraResourceBundle)
endfunction()
