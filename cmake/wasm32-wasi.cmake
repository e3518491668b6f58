# WebAssembly with clang and Debian's WASI C library (wasi-libc, under
# /usr/include/wasm32-wasi and /usr/lib/wasm32-wasi) and compiler run-time
# (libclang-rt-dev-wasm32): cmake -DCMAKE_TOOLCHAIN_FILE=cmake/wasm32-wasi.cmake
# -DSONGBOX_WEB=ON, as make web does.
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(songbox_wasm_target wasm32-wasi)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${songbox_wasm_target})
set(CMAKE_CXX_COMPILER_TARGET ${songbox_wasm_target})
set(CMAKE_ASM_COMPILER_TARGET ${songbox_wasm_target})
# The C library's headers and libraries are found under <sysroot>/include and
# <sysroot>/lib by the target's name.
set(CMAKE_SYSROOT /usr)
# The module is not a program the compiler checks could run.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
