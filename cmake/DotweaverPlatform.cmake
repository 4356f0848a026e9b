# Platform packaging of the module `Dotweaver`, included by the top-level
# CMakeLists once the target exists.
#
# - Every build runs pipl_gen, which writes the property list in both forms:
#   Dotweaver.pipl (Windows resource data) and Dotweaver.rsrc (the resource
#   file of the macOS bundle), from src/plugin/PluginInfo.h.
# - Windows (cross or native): the module carries Dotweaver.pipl as resource
#   "PIPL" 16000 through src/plugin/Dotweaver.rc. See DotweaverWindows.cmake.
# - macOS: the module becomes the bundle Dotweaver.plugin. See
#   DotweaverMacBundle.cmake.

set(DOTWEAVER_RESOURCE_DIR ${CMAKE_BINARY_DIR}/resources)
set(DOTWEAVER_PIPL_WIN ${DOTWEAVER_RESOURCE_DIR}/Dotweaver.pipl)
set(DOTWEAVER_PIPL_MAC ${DOTWEAVER_RESOURCE_DIR}/Dotweaver.rsrc)
set(_pipl_gen_src ${CMAKE_SOURCE_DIR}/tools/pipl/pipl_gen.cpp)
set(_plugin_info ${CMAKE_SOURCE_DIR}/src/plugin/PluginInfo.h)
file(MAKE_DIRECTORY ${DOTWEAVER_RESOURCE_DIR})

if(CMAKE_CROSSCOMPILING)
  # The generator runs on the build machine: compile it with the build
  # machine's own compiler.
  find_program(DOTWEAVER_HOST_CXX NAMES c++ g++ clang++
               DOC "C++ compiler of the build machine, for pipl_gen")
  if(NOT DOTWEAVER_HOST_CXX)
    message(FATAL_ERROR "No C++ compiler for the build machine (needed to run pipl_gen); "
                        "set DOTWEAVER_HOST_CXX")
  endif()
  set(_pipl_gen ${DOTWEAVER_RESOURCE_DIR}/pipl_gen${CMAKE_HOST_EXECUTABLE_SUFFIX})
  add_custom_command(
    OUTPUT ${_pipl_gen}
    COMMAND ${DOTWEAVER_HOST_CXX} -std=c++17 -O1 -Wall -Wextra -I${CMAKE_SOURCE_DIR}/src
            ${_pipl_gen_src} -o ${_pipl_gen}
    DEPENDS ${_pipl_gen_src} ${_plugin_info}
    COMMENT "Building pipl_gen for the build machine"
    VERBATIM)
  set(_pipl_gen_command ${_pipl_gen})
  set(_pipl_gen_depends ${_pipl_gen})
else()
  add_executable(pipl_gen ${_pipl_gen_src})
  target_include_directories(pipl_gen PRIVATE ${CMAKE_SOURCE_DIR}/src)
  set_target_properties(pipl_gen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${DOTWEAVER_RESOURCE_DIR})
  set(_pipl_gen_command pipl_gen)
  set(_pipl_gen_depends pipl_gen)
endif()

add_custom_command(
  OUTPUT ${DOTWEAVER_PIPL_WIN} ${DOTWEAVER_PIPL_MAC}
  COMMAND ${_pipl_gen_command} ${DOTWEAVER_PIPL_WIN} ${DOTWEAVER_PIPL_MAC}
  DEPENDS ${_pipl_gen_depends} ${_plugin_info}
  COMMENT "Writing the property list (Dotweaver.pipl, Dotweaver.rsrc)"
  VERBATIM)
add_custom_target(dotweaver_pipl ALL DEPENDS ${DOTWEAVER_PIPL_WIN} ${DOTWEAVER_PIPL_MAC})

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/DotweaverWindows.cmake)
elseif(APPLE)
  include(${CMAKE_CURRENT_LIST_DIR}/DotweaverMacBundle.cmake)
endif()
