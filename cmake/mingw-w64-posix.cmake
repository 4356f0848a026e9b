# Cross-compiles the Windows deliverable (64-bit) with Debian's mingw-w64
# toolchain, posix thread flavour: the win32 flavour's libstdc++ has no
# std::thread, which the render threads need.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-posix.cmake
#
# Everything links statically (libgcc, libstdc++, winpthreads), so the module
# and the test programs import nothing but system DLLs and run under Wine
# without any runtime DLL beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DOTWEAVER_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${DOTWEAVER_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DOTWEAVER_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${DOTWEAVER_MINGW_TRIPLE}-windres)
set(CMAKE_AR           ${DOTWEAVER_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB       ${DOTWEAVER_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${DOTWEAVER_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(DOTWEAVER_STATIC_LINK "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT    "${DOTWEAVER_STATIC_LINK}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${DOTWEAVER_STATIC_LINK}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${DOTWEAVER_STATIC_LINK}")

# Test programs run under Wine when Wine is there (ctest uses this for every
# add_test whose command is a target of this build).
find_program(DOTWEAVER_WINE NAMES wine wine64)
if(DOTWEAVER_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DOTWEAVER_WINE})
endif()
