# Tool chain for the 32-bit Windows installer: MinGW-w64 i686, linked statically so that the
# executable runs alone on a bare Windows, GUI subsystem. The top-level build adds the
# project's warnings (cmake/warnings.cmake) as for the native build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

# The POSIX thread model, as orvpatch.exe's: std::thread for the package check and the decode
# ahead of the patch pass (winpthreads, linked statically).
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

# Beside the cross compiler's own files: the static liblzma that scripts/setup.sh cross-builds.
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32 /opt/orvpatch-deps/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -mwindows -s")
