# Windows packaging of the module: Dotweaver.aex carries the property list as
# resource "PIPL" 16000 (language 1033), links its runtime statically and
# exports EffectMain alone. When cross-compiling, GoogleTest is built from
# source for the tests, and the tests run under the emulator (Wine) that the
# toolchain file names.

enable_language(RC)

set(_dotweaver_rc ${CMAKE_SOURCE_DIR}/resources/Dotweaver.rc)
target_sources(Dotweaver PRIVATE ${_dotweaver_rc})
# The .rc embeds the generated file: a new property list recompiles it.
set_source_files_properties(${_dotweaver_rc} PROPERTIES OBJECT_DEPENDS ${DOTWEAVER_PIPL_WIN})
target_include_directories(Dotweaver PRIVATE ${DOTWEAVER_RESOURCE_DIR})
add_dependencies(Dotweaver dotweaver_pipl)

if(MINGW)
  # Only what the code marks for export (EffectMain) leaves the module; the
  # runtime (libgcc, libstdc++, winpthreads) is linked in, so the module
  # imports system DLLs only.
  target_link_options(Dotweaver PRIVATE -static -static-libgcc -static-libstdc++
                      -Wl,--exclude-all-symbols)
endif()

# ---------------------------------------------------------------- tests
if(DOTWEAVER_BUILD_TESTS AND CMAKE_CROSSCOMPILING AND NOT TARGET GTest::gtest)
  # Debian's googletest package ships the sources; build them with the cross
  # compiler.
  set(DOTWEAVER_GTEST_SOURCE_DIR /usr/src/googletest/googletest CACHE PATH
      "GoogleTest sources, built for the target when cross-compiling")
  if(NOT EXISTS ${DOTWEAVER_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${DOTWEAVER_GTEST_SOURCE_DIR} "
                        "(install googletest, or set DOTWEAVER_GTEST_SOURCE_DIR)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${DOTWEAVER_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(t gtest gtest_main)
    target_compile_options(${t} PRIVATE -w)
    if(NOT TARGET GTest::${t})
      add_library(GTest::${t} ALIAS ${t})
    endif()
  endforeach()
  # find_package(GTest) in tests/ finds the targets above through this
  # (otherwise empty) package configuration.
  set(_gtest_config_dir ${CMAKE_BINARY_DIR}/googletest-config)
  file(WRITE ${_gtest_config_dir}/GTestConfig.cmake
       "# GoogleTest is built from source in this tree (cmake/DotweaverWindows.cmake).\n")
  set(GTest_DIR ${_gtest_config_dir} CACHE PATH "" FORCE)
endif()
