# The layering the program keeps, checked at configure time: the agent's own libraries link
# nothing of the simulation (nor the time that moves only when told), the Mac app none of it,
# and halcyra-sim nothing of the simulated Mac (only the control surface's client and
# protocol). A link that breaks it fails the configure.

# The stand-in of the OS beneath the macOS backend plays the system's frameworks over the
# simulated Mac. It counts as the OS: what the backend links through it is not the backend's.
set(_halcyra_operating_system HalcyraMacOSStandIn)

# Every target `target` links, directly or through others, in `result`; the OS's own links are
# left out.
function(_halcyra_linked_targets target result)
  set(_seen "")
  set(_pending "${target}")
  while(_pending)
    list(POP_FRONT _pending _current)
    foreach(_property IN ITEMS LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(_libraries ${_current} ${_property})
      if(NOT _libraries)
        continue()
      endif()
      foreach(_library IN LISTS _libraries)
        # A static library's private links show as $<LINK_ONLY:name>.
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.+)>$" "\\1" _library "${_library}")
        if(TARGET ${_library} AND NOT _library IN_LIST _seen)
          list(APPEND _seen ${_library})
          if(NOT _library IN_LIST _halcyra_operating_system)
            list(APPEND _pending ${_library})
          endif()
        endif()
      endforeach()
    endforeach()
  endwhile()
  set(${result} "${_seen}" PARENT_SCOPE)
endfunction()

function(halcyra_forbid_links target)
  if(NOT TARGET ${target})
    return()
  endif()
  _halcyra_linked_targets(${target} _linked)
  foreach(_forbidden IN LISTS ARGN)
    if(_forbidden IN_LIST _linked)
      message(FATAL_ERROR "${target} must not link ${_forbidden}")
    endif()
  endforeach()
endfunction()

set(_simulation HalcyraSimulatedMac HalcyraSimulatedMacControl HalcyraControlClient
  HalcyraControlProtocol SidecarCoreStandIn SidecarCoreStandInObjC HalcyraManualTime)
foreach(_library IN ITEMS HalcyraPlatform HalcyraDispatch HalcyraCore HalcyraApp
                          HalcyraMacPlatform)
  halcyra_forbid_links(${_library} ${_simulation})
endforeach()
if(APPLE)
  halcyra_forbid_links(Halcyra ${_simulation})
endif()
halcyra_forbid_links(HalcyraSim HalcyraSimulatedMac HalcyraSimulatedMacControl)
