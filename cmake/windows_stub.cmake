# The Windows installer. In the cross build (WIN32) it adds the front end; in the native build
# it cross-builds that front end into ${CMAKE_BINARY_DIR}/windows and tells the rest of the
# build where the finished installer is: ORV_STUB_EXE, ORV_HAVE_WINDOWS_BUILD and the target
# windows_installer.
if(WIN32)
  add_subdirectory(ui)
  return()
endif()

option(ORV_WINDOWS_BUILD "Cross-build the Windows installer" ON)
set(ORV_CREDIT_TEXT "www.example.org" CACHE STRING
    "Credit line painted on the installer window (empty: none)")
find_program(ORV_MINGW_CXX i686-w64-mingw32-g++-posix)
find_program(ORV_MINGW_WINDRES i686-w64-mingw32-windres)

if(NOT ORV_WINDOWS_BUILD)
  set(ORV_HAVE_WINDOWS_BUILD OFF)
  set(ORV_STUB_EXE "")
  message(STATUS "The Windows installer is not built (ORV_WINDOWS_BUILD is OFF).")
  add_custom_target(windows_installer)
elseif(ORV_MINGW_CXX AND ORV_MINGW_WINDRES)
  include(ExternalProject)
  set(ORV_HAVE_WINDOWS_BUILD ON)
  set(ORV_STUB_EXE ${CMAKE_BINARY_DIR}/windows/ui/orv_installer.exe)
  ExternalProject_Add(windows_installer
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/windows
    CMAKE_CACHE_ARGS
      -DCMAKE_TOOLCHAIN_FILE:FILEPATH=${CMAKE_SOURCE_DIR}/cmake/mingw-i686.cmake
      -DCMAKE_BUILD_TYPE:STRING=MinSizeRel
      -DORV_WERROR:BOOL=${ORV_WERROR}
      -DORV_CREDIT_TEXT:STRING=${ORV_CREDIT_TEXT}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${ORV_STUB_EXE})
else()
  set(ORV_HAVE_WINDOWS_BUILD OFF)
  set(ORV_STUB_EXE "")
  message(WARNING "The Windows installer is not built: i686-w64-mingw32-g++ or "
          "i686-w64-mingw32-windres was not found. Install them with scripts/setup.sh "
          "(Debian: g++-mingw-w64-i686, binutils-mingw-w64-i686) and configure again.")
  add_custom_target(windows_installer)
endif()
set(ORV_HAVE_WINDOWS_BUILD ${ORV_HAVE_WINDOWS_BUILD} CACHE INTERNAL "The Windows installer is cross-built")
set(ORV_STUB_EXE "${ORV_STUB_EXE}" CACHE INTERNAL "The cross-built installer executable")
