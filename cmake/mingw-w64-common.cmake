# What both mingw-w64 toolchain files share; TERVOLAN_MINGW_TRIPLET names the
# target. The "-posix" compilers are used: GoogleTest needs their thread
# model. Everything is linked statically, so each program is one .exe with
# no DLL beside it. CTest runs the programs under Wine (scripts/wine-run.sh
# gives each build folder a Wine prefix of its own).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${TERVOLAN_MINGW_TRIPLET})

set(CMAKE_C_COMPILER ${TERVOLAN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TERVOLAN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TERVOLAN_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TERVOLAN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
