# BLAKE3 from the official C sources that Debian's librust-blake3-dev installs
# (/usr/share/cargo/registry/blake3-<version>/c). The folder is found by pattern so a
# new package version needs no change here; the sources are never copied into the tree.
file(GLOB _blake3_candidates LIST_DIRECTORIES true "/usr/share/cargo/registry/blake3-*/c")
list(SORT _blake3_candidates COMPARE NATURAL ORDER DESCENDING)
set(BLAKE3_C_DIR "" CACHE PATH "Folder holding blake3.c and its SIMD sources")
if(NOT BLAKE3_C_DIR)
  foreach(dir IN LISTS _blake3_candidates)
    if(EXISTS "${dir}/blake3.c" AND EXISTS "${dir}/blake3_dispatch.c")
      set(BLAKE3_C_DIR "${dir}" CACHE PATH "" FORCE)
      break()
    endif()
  endforeach()
endif()
if(NOT BLAKE3_C_DIR)
  message(FATAL_ERROR "BLAKE3 C sources not found: install librust-blake3-dev (scripts/install-deps)")
endif()
message(STATUS "BLAKE3 sources: ${BLAKE3_C_DIR}")

set(_b3 "${BLAKE3_C_DIR}")
add_library(blake3 STATIC
  ${_b3}/blake3.c
  ${_b3}/blake3_dispatch.c
  ${_b3}/blake3_portable.c)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  # The hand-written assembly is what the dispatcher picks at run time (SSE2, SSE4.1,
  # AVX2, AVX-512 as the CPU offers).
  target_sources(blake3 PRIVATE
    ${_b3}/blake3_sse2_x86-64_unix.S
    ${_b3}/blake3_sse41_x86-64_unix.S
    ${_b3}/blake3_avx2_x86-64_unix.S
    ${_b3}/blake3_avx512_x86-64_unix.S)
else()
  target_compile_definitions(blake3 PRIVATE BLAKE3_NO_SSE2 BLAKE3_NO_SSE41 BLAKE3_NO_AVX2 BLAKE3_NO_AVX512)
endif()
target_include_directories(blake3 SYSTEM PUBLIC ${_b3})
set_target_properties(blake3 PROPERTIES POSITION_INDEPENDENT_CODE ON C_STANDARD 99)
