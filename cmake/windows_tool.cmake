# orvpatch.exe: the native build cross-builds the tool for 64-bit Windows into
# ${CMAKE_BINARY_DIR}/windows64 (ORV_WINDOWS_TOOL in that build), with the cross-built
# installer stub embedded as in orvpatch. Sets ORV_TOOL_EXE (empty when not built).
option(ORV_WINDOWS_TOOL_BUILD "Cross-build orvpatch.exe for 64-bit Windows" ON)
find_program(ORV_MINGW64_CXX x86_64-w64-mingw32-g++)

if(ORV_WINDOWS_TOOL_BUILD AND ORV_MINGW64_CXX AND ORV_HAVE_WINDOWS_BUILD)
  include(ExternalProject)
  set(ORV_TOOL_EXE ${CMAKE_BINARY_DIR}/windows64/tools/orvpatch/orvpatch.exe)
  ExternalProject_Add(windows_tool
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/windows64
    CMAKE_CACHE_ARGS
      -DCMAKE_TOOLCHAIN_FILE:FILEPATH=${CMAKE_SOURCE_DIR}/cmake/mingw-x86_64.cmake
      -DCMAKE_BUILD_TYPE:STRING=Release
      -DORV_WERROR:BOOL=${ORV_WERROR}
      -DORV_WINDOWS_TOOL:BOOL=ON
      -DORV_HAVE_WINDOWS_BUILD:BOOL=ON
      -DORV_STUB_EXE:FILEPATH=${ORV_STUB_EXE}
    DEPENDS windows_installer
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${ORV_TOOL_EXE})
else()
  set(ORV_TOOL_EXE "")
  if(ORV_WINDOWS_TOOL_BUILD)
    message(WARNING "orvpatch.exe is not built: it needs x86_64-w64-mingw32-g++ (Debian: "
            "g++-mingw-w64-x86-64, installed by scripts/setup.sh) and the cross-built installer.")
  endif()
endif()
set(ORV_TOOL_EXE "${ORV_TOOL_EXE}" CACHE INTERNAL "The cross-built orvpatch.exe")
