# corvane_use_highway(target): the vector kernels of `target` built from
# Highway's headers alone; nothing links its run-time library, whose start-up
# work would run in every process of ours. Native builds compile a copy per
# instruction set and choose among them at run time (wavelet/simd_target.h).
# WebAssembly has one vector instruction set, SIMD128, so there the kernels
# are compiled for it alone (static dispatch).
set(CORVANE_HIGHWAY_INCLUDE "/usr/include" CACHE PATH
    "Folder holding Highway's hwy/ headers, for WebAssembly builds")

function(corvane_use_highway target)
  if(NOT EMSCRIPTEN)
    find_package(hwy REQUIRED)
    get_target_property(headers hwy::hwy INTERFACE_INCLUDE_DIRECTORIES)
    target_include_directories(${target} SYSTEM PUBLIC ${headers})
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
