# Windows packaging of the module: Dotweaver.aex carries the property list as
# resource "PIPL" 16000 (language 1033), links its runtime statically and
# exports EffectMain alone. When cross-compiling, GoogleTest is built from
# source for the tests, and the tests run under the emulator (Wine) that the
# toolchain file names.

enable_language(RC)

set(_dotweaver_rc ${CMAKE_SOURCE_DIR}/src/plugin/Dotweaver.rc)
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

# ---------------------------------------------------------------- command
# The command's header-only libraries (CLI11, nlohmann/json) are the build
# machine's Debian packages: the same headers serve the target. They are
# exposed through a folder of their own, never the build machine's whole
# /usr/include. The targets are made here, at the top, so that the command
# and its tests both see them; find_package() finds them through a package
# configuration that only reports them present.
if(DOTWEAVER_BUILD_CLI AND CMAKE_CROSSCOMPILING)
  set(_header_only ${CMAKE_BINARY_DIR}/header-only)
  file(MAKE_DIRECTORY ${_header_only}/include)
  foreach(pkg_dir CLI11:CLI nlohmann_json:nlohmann)
    string(REPLACE ":" ";" pair ${pkg_dir})
    list(GET pair 0 pkg)
    list(GET pair 1 dir)
    find_path(DOTWEAVER_${pkg}_ROOT ${dir} PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
              NO_DEFAULT_PATH)
    if(NOT DOTWEAVER_${pkg}_ROOT)
      message(FATAL_ERROR "${pkg} headers not found in /usr/include/${dir} "
                          "(scripts/deps.sh installs them)")
    endif()
    file(CREATE_LINK ${DOTWEAVER_${pkg}_ROOT}/${dir} ${_header_only}/include/${dir} SYMBOLIC)
    add_library(${pkg}::${pkg} INTERFACE IMPORTED)
    set_target_properties(${pkg}::${pkg} PROPERTIES
      INTERFACE_INCLUDE_DIRECTORIES ${_header_only}/include)
    file(WRITE ${_header_only}/${pkg}/${pkg}Config.cmake
         "# ${pkg}::${pkg} is made by cmake/DotweaverWindows.cmake (header-only).\n")
    set(${pkg}_DIR ${_header_only}/${pkg} CACHE PATH "" FORCE)
  endforeach()
endif()
