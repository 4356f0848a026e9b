# The image-file code: ImageIO.h's functions through OpenImageIO, a file
# for each concern. Built into the image-file module, or linked into the
# command where there is no module (CMakeLists.txt beside this file), and
# into the fuzz targets' library (tests/fuzz/CMakeLists.txt).
set(DOTWEAVER_IMAGE_IO_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ImageIOCommon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImageIOLimits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImageIOSamples.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImageIOMetadata.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImageIOCompression.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImageIOToneSpaces.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImageIOStaging.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImageIORead.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImageIOWrite.cpp)
