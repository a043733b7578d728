# The ports of the Platform aggregate that have no Mac side yet (Sources/MacPlatform/README.md
# names the class each one is to be). MacPlatform.mm, which assembles the Mac's Platform, and so
# the Mac entry and Halcyra.app of the Mac build, are built only once this list is empty: until
# then the app is not offered rather than left to fail at its link. Whoever writes a port's Mac
# side takes it off the list.
set(HALCYRA_MAC_PORTS_PENDING
)
if(HALCYRA_MAC_PORTS_PENDING)
  set(HALCYRA_MAC_PLATFORM_COMPLETE OFF)
else()
  set(HALCYRA_MAC_PLATFORM_COMPLETE ON)
endif()
