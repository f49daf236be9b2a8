# CORVANE_FUZZ builds the fuzz targets for libFuzzer, which only clang has,
# with coverage instrumentation in every library they link so the fuzzer sees
# which branches of the core an input reaches. Without it the targets link a
# small replay driver instead (fuzz/fuzz_main.cpp) and CTest runs them over
# their corpora under whatever sanitizers the build uses.
option(CORVANE_FUZZ "Build the fuzz targets for libFuzzer (clang only)" OFF)
if(CORVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "CORVANE_FUZZ needs clang: libFuzzer is part of it")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
