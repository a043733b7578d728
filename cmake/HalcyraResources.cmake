# Lays out Halcyra_HalcyraCore.bundle/<code>.lproj/Localizable.strings beside the executables,
# where the localization's default bundle search finds it without any setting.
set(HALCYRA_RESOURCES_DIR "${CMAKE_SOURCE_DIR}/Sources/HalcyraCore/Resources")
set(HALCYRA_RESOURCE_BUNDLE_NAME "Halcyra_HalcyraCore.bundle")
file(GLOB_RECURSE HALCYRA_STRINGS_FILES CONFIGURE_DEPENDS "${HALCYRA_RESOURCES_DIR}/*.lproj/*")

set(_bundle "${HALCYRA_BIN_DIR}/${HALCYRA_RESOURCE_BUNDLE_NAME}")
add_custom_command(
  OUTPUT "${_bundle}/.stamp"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${_bundle}"
  COMMAND ${CMAKE_COMMAND} -E copy_directory "${HALCYRA_RESOURCES_DIR}" "${_bundle}"
  COMMAND ${CMAKE_COMMAND} -E touch "${_bundle}/.stamp"
  DEPENDS ${HALCYRA_STRINGS_FILES}
  COMMENT "Laying out ${HALCYRA_RESOURCE_BUNDLE_NAME}"
  VERBATIM)
add_custom_target(HalcyraResourceBundle DEPENDS "${_bundle}/.stamp")

# Every executable of the build gets the bundle beside it.
function(halcyra_executable_resources target)
  add_dependencies(${target} HalcyraResourceBundle)
endfunction()
