# corvane_use_highway(target): the vector kernels of `target` built with
# Highway. Native builds link Debian's Highway and choose the instruction set
# at run time. WebAssembly has one vector instruction set, SIMD128, so there
# the kernels are compiled for it alone (static dispatch) from Highway's
# headers, without its library, which Debian builds for the host only.
set(CORVANE_HIGHWAY_INCLUDE "/usr/include" CACHE PATH
    "Folder holding Highway's hwy/ headers, for WebAssembly builds")

function(corvane_use_highway target)
  if(NOT EMSCRIPTEN)
    find_package(hwy REQUIRED)
    target_link_libraries(${target} PUBLIC hwy::hwy)
    return()
  endif()
  if(NOT EXISTS "${CORVANE_HIGHWAY_INCLUDE}/hwy/highway.h")
    message(FATAL_ERROR "Highway's headers are not in ${CORVANE_HIGHWAY_INCLUDE}/hwy "
                        "(install libhwy-dev, or set CORVANE_HIGHWAY_INCLUDE)")
  endif()
  # The folder of the system's headers would hide emscripten's own C library
  # headers, so Highway's alone are put in a folder of their own.
  set(headers "${CMAKE_BINARY_DIR}/highway-headers")
  file(MAKE_DIRECTORY "${headers}")
  file(CREATE_LINK "${CORVANE_HIGHWAY_INCLUDE}/hwy" "${headers}/hwy" SYMBOLIC)
  target_include_directories(${target} SYSTEM PRIVATE "${headers}")
  target_compile_definitions(${target} PRIVATE HWY_COMPILE_ONLY_STATIC)
  target_compile_options(${target} PRIVATE -msimd128)
endfunction()
