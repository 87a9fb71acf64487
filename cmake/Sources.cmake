# bsp_sources(<var> <dir> <file>...): the files of dir as full paths in var.
# A file that does not exist stops the configure step: a build list that
# names a source nobody has is an error, never a silently smaller build.
function(bsp_sources var dir)
  set(out)
  foreach(f ${ARGN})
    if(NOT EXISTS "${dir}/${f}")
      message(FATAL_ERROR "${CMAKE_CURRENT_LIST_FILE}: source ${dir}/${f} does not exist")
    endif()
    list(APPEND out "${dir}/${f}")
  endforeach()
  set(${var} ${out} PARENT_SCOPE)
endfunction()
