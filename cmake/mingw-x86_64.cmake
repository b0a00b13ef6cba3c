# Tool chain for orvpatch.exe: MinGW-w64 x86_64, linked statically into one file that runs
# alone on a bare 64-bit Windows, console subsystem (its wmain entry: -municode on the
# target). The top-level build adds the project's warnings (cmake/warnings.cmake) as for
# the native build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The POSIX thread model: std::thread and its kin (build --compact encodes on every core),
# with winpthreads linked in statically like the rest.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Libraries cross-built by scripts/setup.sh live in this prefix as well.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 /opt/orvpatch-deps/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -mconsole -s")
