# The fuzz targets, built by `make fuzz` in a configuration of its own:
#
#   cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang \
#     -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_PROJECT_INCLUDE=fuzz/targets.cmake
#
# The main CMakeLists.txt includes this file right after project(), so the
# interpreter's own sources, embedded modules and libraries are used exactly
# as the real build uses them; the targets themselves are added once the main
# list has defined zorva_core.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "The fuzz targets need clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++")
endif()

set(CMAKE_BUILD_TYPE Fuzz CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_FUZZ "-O1 -g")
set(CMAKE_C_FLAGS_FUZZ "-O1 -g")
# Everything is instrumented for coverage and checked by both sanitizers; a
# UBSan report stops the run like a crash, so the fuzzer keeps the input.
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)

set(ZORVA_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
function(zorva_add_fuzz_targets)
  foreach(t load roundtrip parse eval draw replies mailparse)
    add_executable(fuzz_${t} ${ZORVA_FUZZ_DIR}/${t}.cpp ${ZORVA_FUZZ_DIR}/harness.cpp ${ZORVA_FUZZ_DIR}/sandbox.c)
    target_compile_options(fuzz_${t} PRIVATE -Wall -Wextra)
    target_link_libraries(fuzz_${t} PRIVATE zorva_core)
    target_link_options(fuzz_${t} PRIVATE -fsanitize=fuzzer)
  endforeach()
endfunction()
cmake_language(DEFER CALL zorva_add_fuzz_targets)
