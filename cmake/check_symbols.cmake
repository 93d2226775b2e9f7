# Refuses a layer library that needs a symbol only a layer above it defines: the link-level half
# of the layer check, for the call upward that no include shows (a declaration written by hand).
# For each layer given as -DLIBRARY_<layer>=<static library>, every symbol the library leaves
# undefined must be defined by the library itself or by a layer it may use (cmake/layers.cmake),
# or by none of the given layers at all (a system or outside library).
# The application's rooms are checked the same way on the objects of the app library, given as
# -DROOM_OBJECTS=<object>|<object>|... (each object's room is the folder after "app/" in its path):
# no room's objects need a symbol that only a room above it defines.
#   cmake -DNM=<nm> [-DCXXFILT=<c++filt>] -DLIBRARY_gfx=... -DLIBRARY_app=... [-DROOM_OBJECTS=...]
#         -P check_symbols.cmake
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)

# The symbols of nm's lines that start with `kind` (one pass over the text: a loop appending line by
# line copies the growing list every time, minutes for the platform library).
function(NmSymbols text kind out)
  string(REGEX MATCHALL "(^|\n)${kind} [^\n]+" lines "${text}")
  string(REGEX REPLACE "(^|;)\n?${kind} " "\\1" symbols "${lines}")
  list(REMOVE_DUPLICATES symbols)
  set(${out} "${symbols}" PARENT_SCOPE)
endfunction()

# Reads the external symbols of `files` (one nm call) into defined_<unit> and undefined_<unit>.
function(ReadSymbols unit files)
  execute_process(COMMAND ${NM} -g ${files} OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} could not read ${files}")
  endif()
  NmSymbols("${out}" "[0-9a-fA-F]+ [A-Za-z]" defined)
  NmSymbols("${out}" " *U" undefined)
  set(defined_${unit} "${defined}" PARENT_SCOPE)
  set(undefined_${unit} "${undefined}" PARENT_SCOPE)
endfunction()

# Appends to `faults` each symbol a unit leaves undefined that neither it nor a unit it may use
# defines, but another of the given units does (a system or outside library's symbol is none of
# theirs). `kind` names the units in the message ("" for layers, "room " for rooms).
macro(CheckUnits kind units)
  foreach(unit ${units})
    set(allowed ${unit} ${deps_${unit}})
    list(JOIN allowed ", " allowed_text)
    set(missing ${undefined_${unit}})
    foreach(low ${allowed})
      if(missing AND defined_${low})
        list(REMOVE_ITEM missing ${defined_${low}})
      endif()
    endforeach()
    foreach(symbol ${missing})
      set(owners "")
      foreach(other ${units})
        list(FIND defined_${other} "${symbol}" at)
        if(NOT at EQUAL -1)
          list(APPEND owners ${other})
        endif()
      endforeach()
      if(owners)
        set(shown "${symbol}")
        if(CXXFILT)
          execute_process(COMMAND ${CXXFILT} ${symbol} OUTPUT_VARIABLE demangled OUTPUT_STRIP_TRAILING_WHITESPACE)
          if(demangled AND NOT demangled STREQUAL symbol)
            set(shown "${demangled} (${symbol})")
          endif()
        endif()
        list(JOIN owners ", " owners_text)
        list(APPEND faults "${kind}${unit} needs ${shown}, defined only in ${kind}${owners_text} above it (${unit} uses ${allowed_text})")
      endif()
    endforeach()
  endforeach()
endmacro()

set(faults "")
set(given "")
foreach(layer ${ENGINE_LAYERS})
  if(DEFINED LIBRARY_${layer})
    list(APPEND given ${layer})
    ReadSymbols(${layer} ${LIBRARY_${layer}})
    set(deps_${layer} ${ENGINE_LAYER_DEPS_${layer}})
  endif()
endforeach()
CheckUnits("" "${given}")

if(DEFINED ROOM_OBJECTS)
  string(REPLACE "|" ";" objects "${ROOM_OBJECTS}")
  set(rooms "")
  foreach(room ${ENGINE_APP_ROOMS})
    set(room_objects "")
    foreach(object ${objects})
      if(object MATCHES "/app/${room}/[^/]+$")
        list(APPEND room_objects ${object})
      endif()
    endforeach()
    if(room_objects)
      list(APPEND rooms ${room})
      ReadSymbols(${room} "${room_objects}")
      set(deps_${room} ${ENGINE_ROOM_DEPS_${room}})
    endif()
  endforeach()
  CheckUnits("room " "${rooms}")
endif()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "symbols against the layers:\n  ${text}")
endif()
