# Cross build for 32-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-i686):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
# Programs run under Wine through cmake/wine-run, so CTest works as on Linux.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(BANK_MINGW_PREFIX i686-w64-mingw32)

# Prefer the posix thread model: its libstdc++ has std::thread and std::mutex
# (through winpthread, linked statically below); the win32 one of GCC 12 has not.
find_program(BANK_MINGW_CC NAMES ${BANK_MINGW_PREFIX}-gcc-posix ${BANK_MINGW_PREFIX}-gcc REQUIRED)
find_program(BANK_MINGW_CXX NAMES ${BANK_MINGW_PREFIX}-g++-posix ${BANK_MINGW_PREFIX}-g++ REQUIRED)
find_program(BANK_MINGW_RC NAMES ${BANK_MINGW_PREFIX}-windres)
set(CMAKE_C_COMPILER ${BANK_MINGW_CC})
set(CMAKE_CXX_COMPILER ${BANK_MINGW_CXX})
if(BANK_MINGW_RC)
  set(CMAKE_RC_COMPILER ${BANK_MINGW_RC})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${BANK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The runtime goes into every module, so Wine (or an operator's server) needs
# no MinGW DLLs beside the programs: libgcc, libstdc++ and winpthread static.
# -static makes the linker take the archive of winpthread as well; the system
# DLLs (kernel32 and the rest) are still reached through their import archives.
set(BANK_MINGW_STATIC_RUNTIME "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${BANK_MINGW_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${BANK_MINGW_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${BANK_MINGW_STATIC_RUNTIME}")

# CTest and add_custom_command run target programs through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
