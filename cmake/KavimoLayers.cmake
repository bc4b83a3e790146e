# The layer check of the library links, over the table in cmake/layers.txt.
#
# kavimo_layers_read(<table file>) reads the table into the caller's scope;
# kavimo_layers_check(<edges> <errors var>) takes a list of "from>to" library
# edges and sets <errors var> to the ones that run up (empty when none).
# kavimo_check_library_layers() checks every library kavimo_library made and
# ends the configuration on the first upward link.
#
# Run as a script it checks the edges it is given, for the tests:
#   cmake -DLAYERS_TABLE=<file> -DLAYERS_EDGES="a>b;c>d" -P KavimoLayers.cmake
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

# The folder a library belongs to: its name up to the first "_".
function(kavimo_layers_folder target out)
  string(REGEX REPLACE "_.*$" "" folder "${target}")
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

macro(kavimo_layers_read table)
  set(KAVIMO_LAYER_FOLDERS)
  set(KAVIMO_LAYER_ALLOWED)
  file(STRINGS "${table}" _kl_lines)
  foreach(_kl_line IN LISTS _kl_lines)
    if(_kl_line MATCHES "^[ \t]*allow[ \t]+([a-z0-9]+)[ \t]+([a-z0-9]+)[ \t]*$")
      list(APPEND KAVIMO_LAYER_ALLOWED "${CMAKE_MATCH_1}>${CMAKE_MATCH_2}")
    elseif(_kl_line MATCHES "^[ \t]*([a-z0-9]+)[ \t]+([0-9]+)[ \t]*$")
      list(APPEND KAVIMO_LAYER_FOLDERS "${CMAKE_MATCH_1}")
      set(KAVIMO_LAYER_OF_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    elseif(NOT _kl_line MATCHES "^[ \t]*(#.*)?$")
      message(FATAL_ERROR "${table}: a line that is neither a layer nor an allowance: ${_kl_line}")
    endif()
  endforeach()
endmacro()

function(kavimo_layers_check edges errors_var)
  set(errors)
  foreach(edge IN LISTS edges)
    if(NOT edge MATCHES "^([^>]+)>(.+)$")
      continue()
    endif()
    set(from "${CMAKE_MATCH_1}")
    set(to "${CMAKE_MATCH_2}")
    # Qt's, the system's and other outside libraries have no layer.
    if(to MATCHES "::|^-|^\\$<|/")
      continue()
    endif()
    kavimo_layers_folder("${from}" from_folder)
    kavimo_layers_folder("${to}" to_folder)
    foreach(folder IN ITEMS ${from_folder} ${to_folder})
      if(NOT DEFINED KAVIMO_LAYER_OF_${folder})
        list(APPEND errors "${from} -> ${to}: the folder ${folder} has no layer in the table")
      endif()
    endforeach()
    if(DEFINED KAVIMO_LAYER_OF_${from_folder} AND DEFINED KAVIMO_LAYER_OF_${to_folder}
       AND KAVIMO_LAYER_OF_${to_folder} GREATER KAVIMO_LAYER_OF_${from_folder}
       AND NOT "${from_folder}>${to_folder}" IN_LIST KAVIMO_LAYER_ALLOWED)
      list(APPEND errors
        "${from} (${from_folder}, layer ${KAVIMO_LAYER_OF_${from_folder}}) links up to ${to} (${to_folder}, layer ${KAVIMO_LAYER_OF_${to_folder}})")
    endif()
  endforeach()
  set(${errors_var} "${errors}" PARENT_SCOPE)
endfunction()

function(kavimo_check_library_layers)
  kavimo_layers_read("${PROJECT_SOURCE_DIR}/cmake/layers.txt")
  get_property(libraries GLOBAL PROPERTY KAVIMO_LIBRARIES)
  set(edges)
  foreach(library IN LISTS libraries)
    get_target_property(links ${library} LINK_LIBRARIES)
    if(links)
      foreach(link IN LISTS links)
        list(APPEND edges "${library}>${link}")
      endforeach()
    endif()
  endforeach()
  kavimo_layers_check("${edges}" errors)
  if(errors)
    list(JOIN errors "\n  " text)
    message(FATAL_ERROR "Libraries that link a higher layer (cmake/layers.txt):\n  ${text}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND LAYERS_TABLE)
  kavimo_layers_read("${LAYERS_TABLE}")
  kavimo_layers_check("${LAYERS_EDGES}" errors)
  if(errors)
    list(JOIN errors "\n  " text)
    message(FATAL_ERROR "Upward links:\n  ${text}")
  endif()
  message(STATUS "No upward links")
endif()
