# Warnings every target of ours builds with. They stay on in every preset;
# code is expected to build without any of them firing.
function(corvane_set_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic
    # Narrowing conversions are explicit in this code base: widths are fixed
    # by the file format, so silent truncation would be a bug.
    -Wconversion -Wsign-conversion)
endfunction()
