# Refuses a layer library that needs a symbol only a layer above it defines: the link-level half
# of the layer check, for the call upward that no include shows (a declaration written by hand).
# For each layer given as -DLIBRARY_<layer>=<static library>, every symbol the library leaves
# undefined must be defined by the library itself or by a layer it may use (cmake/layers.cmake),
# or by none of the given layers at all (a system or outside library).
#   cmake -DNM=<nm> [-DCXXFILT=<c++filt>] -DLIBRARY_gfx=... -DLIBRARY_app=... -P check_symbols.cmake
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)

# The symbols of nm's lines that start with `kind` (one pass over the text: a loop appending line by
# line copies the growing list every time, minutes for the platform library).
function(NmSymbols text kind out)
  string(REGEX MATCHALL "(^|\n)${kind} [^\n]+" lines "${text}")
  string(REGEX REPLACE "(^|;)\n?${kind} " "\\1" symbols "${lines}")
  list(REMOVE_DUPLICATES symbols)
  set(${out} "${symbols}" PARENT_SCOPE)
endfunction()

set(given "")
foreach(layer ${ENGINE_LAYERS})
  if(NOT DEFINED LIBRARY_${layer})
    continue()
  endif()
  list(APPEND given ${layer})
  # One listing of the external symbols, defined (with an address) and undefined ("U") alike.
  execute_process(COMMAND ${NM} -g ${LIBRARY_${layer}} OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} could not read ${LIBRARY_${layer}}")
  endif()
  NmSymbols("${out}" "[0-9a-fA-F]+ [A-Za-z]" defined_${layer})
  NmSymbols("${out}" " *U" undefined_${layer})
endforeach()

set(faults "")
foreach(layer ${given})
  set(allowed ${layer} ${ENGINE_LAYER_DEPS_${layer}})
  list(JOIN allowed ", " allowed_text)
  set(missing ${undefined_${layer}})
  foreach(low ${allowed})
    if(missing AND defined_${low})
      list(REMOVE_ITEM missing ${defined_${low}})
    endif()
  endforeach()
  foreach(symbol ${missing})
    set(owners "")
    foreach(other ${given})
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
      list(APPEND faults "${layer} needs ${shown}, defined only in ${owners_text} above it (${layer} uses ${allowed_text})")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "symbols against the layers:\n  ${text}")
endif()
