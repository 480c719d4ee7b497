# Cross-building for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64-posix): the POSIX
# thread model, so that std::thread and std::mutex build. Header-only libraries come from a staged
# folder that holds only them (the build system's own include path would pull in Linux headers).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZL_MINGW_TRIPLE}-windres)
# ZL_FIND_ROOT_EXTRA: more target prefixes to search (scripts/win64-deps names its own).
set(CMAKE_FIND_ROOT_PATH /usr/${ZL_MINGW_TRIPLE} ${ZL_FIND_ROOT_EXTRA})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The C and C++ runtimes linked in, so that the programs run without the compiler's DLLs at hand.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
# LLVM's archiver for the static libraries: binutils' ar and ranlib spend over a minute of CPU on
# one of these libraries (-O0 objects full of COMDAT sections), LLVM's a fraction of a second, for
# the same GNU archive format with its index. binutils' when LLVM is missing.
find_program(ZL_LLVM_AR NAMES llvm-ar-14 llvm-ar)
find_program(ZL_LLVM_RANLIB NAMES llvm-ranlib-14 llvm-ranlib)
if(ZL_LLVM_AR AND ZL_LLVM_RANLIB)
  set(CMAKE_AR ${ZL_LLVM_AR} CACHE FILEPATH "Archiver" FORCE)
  set(CMAKE_RANLIB ${ZL_LLVM_RANLIB} CACHE FILEPATH "Archive indexer" FORCE)
endif()
