# Our own code builds with warnings on; generated code opts out with lumero_no_warnings().
add_compile_options(-Wall -Wextra)

function(lumero_no_warnings target)
  target_compile_options(${target} PRIVATE -w)
endfunction()
