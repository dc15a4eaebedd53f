# Keeps the App's imports pointing one way. Each folder of the App library sits on a floor; a
# file may include files of its own floor and of the floors below, never of a floor above:
#
#   app            the composition root (builds the services and the window)
#   ui             screens, the router and what the screens read (AppServices, AppOptions)
#   notifications  turns the engine's events into desktop notifications
#   providers      the chat engine
#   services       the App's services, the call service
#   util           small helpers over the platform layer
#   platform       the platform interfaces and their Qt/GStreamer implementations
#   models config  plain data and the build's settings
#
# Where a lower floor must reach up, it declares a small interface that the floor above
# implements (e.g. services/call_event_source.h, implemented by the chat engine).
# Tests, the host, the fuzzers and the gallery stand above the App and are not checked.
#
# cmake -DAPP_DIR=<apps/desktop> -P check_layers.cmake
if(NOT APP_DIR)
  message(FATAL_ERROR "APP_DIR not set")
endif()

set(_floors "models config" "platform" "util" "services" "providers" "notifications" "ui" "app")
set(_rank 0)
foreach(_floor IN LISTS _floors)
  string(REPLACE " " ";" _folders "${_floor}")
  foreach(_folder IN LISTS _folders)
    set(_rank_${_folder} ${_rank})
    list(APPEND _checked ${_folder})
  endforeach()
  math(EXPR _rank "${_rank} + 1")
endforeach()

set(_violations 0)
set(_files_read 0)
foreach(_folder IN LISTS _checked)
  file(GLOB_RECURSE _files "${APP_DIR}/${_folder}/*.h" "${APP_DIR}/${_folder}/*.cpp")
  foreach(_file IN LISTS _files)
    if(_file MATCHES "/tests/")
      continue()
    endif()
    math(EXPR _files_read "${_files_read} + 1")
    file(STRINGS "${_file}" _lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(_line IN LISTS _lines)
      set(_target "")
      if(_line MATCHES "include[ \t]*[\"<]desktop/([A-Za-z0-9_]+)/")
        set(_target ${CMAKE_MATCH_1})
      elseif(_line MATCHES "include[ \t]*\"\\.\\./([A-Za-z0-9_]+)/")
        set(_target ${CMAKE_MATCH_1})
      endif()
      if(_target STREQUAL "")
        continue()
      endif()
      file(RELATIVE_PATH _rel "${APP_DIR}" "${_file}")
      if(NOT DEFINED _rank_${_target})
        message(SEND_ERROR "${_rel}: includes desktop/${_target}/, which is not part of the App library: ${_line}")
        math(EXPR _violations "${_violations} + 1")
      elseif(_rank_${_target} GREATER _rank_${_folder})
        message(SEND_ERROR "${_rel}: ${_folder}/ includes ${_target}/, a floor above it: ${_line}")
        math(EXPR _violations "${_violations} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(_files_read EQUAL 0)
  message(FATAL_ERROR "no sources found under ${APP_DIR}")
endif()
if(_violations GREATER 0)
  message(FATAL_ERROR "${_violations} include(s) against the App's layering")
endif()
message(STATUS "layering kept: ${_files_read} files")
