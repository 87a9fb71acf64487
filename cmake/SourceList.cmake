# bsp_source_list(<var> DIRECTORY <dir> FILES <file>...)
#
# The build's sources are named, never globbed: <var> receives the listed
# files (paths relative to <dir>, which is relative to the calling
# CMakeLists.txt's folder unless absolute) as absolute paths.
#
# Two faults stop the configure step, each with the file and the CMakeLists
# that lists it:
#   - a listed file that does not exist (or is named twice, or lies outside
#     <dir>): a list that names a source nobody has is an error, never a
#     silently smaller build;
#   - a stray source: a *.c or *.cpp file anywhere under a <dir> that no
#     source list names. Such a file would be code that the build silently
#     leaves out.
#
# Several lists may cover one folder (a folder whose files go to two
# targets, e.g. the native and the Windows half of a program): the stray
# check runs once, at the end of the configure step, against every list
# made in it. So every list of a folder is made in every build, whether or
# not that build uses it.
#
# Headers are not checked and need not be listed: a header is compiled only
# where a listed source includes it, so an unlisted one cannot change what
# is built, and a missing one fails the compile at its #include.
#
# The stray check globs with CONFIGURE_DEPENDS, so that a source added later
# re-runs the configure step and fails it; that glob only checks and never
# feeds a target.
include_guard(GLOBAL)

function(bsp_source_list var)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DIRECTORY" "FILES")
  set(where "source list ${var} in ${CMAKE_CURRENT_LIST_FILE}")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${where}: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_DIRECTORY)
    message(FATAL_ERROR "${where}: no DIRECTORY given")
  endif()
  if(NOT arg_FILES)
    message(FATAL_ERROR "${where}: no FILES given")
  endif()
  cmake_path(ABSOLUTE_PATH arg_DIRECTORY BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE
    OUTPUT_VARIABLE dir)
  string(REGEX REPLACE "/+$" "" dir "${dir}")
  if(NOT IS_DIRECTORY "${dir}")
    message(FATAL_ERROR "${where}: the folder ${dir} does not exist")
  endif()

  set(out)
  set(problems)
  foreach(f IN LISTS arg_FILES)
    cmake_path(IS_ABSOLUTE f absolute)
    if(absolute OR f MATCHES "(^|/)\\.\\.(/|$)")
      list(APPEND problems "${f} is not a path inside ${dir}")
      continue()
    endif()
    cmake_path(SET path NORMALIZE "${dir}/${f}")
    if(path IN_LIST out)
      list(APPEND problems "${path} is named twice")
    elseif(NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
      list(APPEND problems "${path} does not exist")
    else()
      list(APPEND out "${path}")
    endif()
  endforeach()
  if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "${where}:\n  ${text}")
  endif()

  set_property(GLOBAL APPEND PROPERTY BSP_SOURCE_LIST_NAMED ${out})
  get_property(dirs GLOBAL PROPERTY BSP_SOURCE_LIST_DIRS)
  if(NOT dir IN_LIST dirs)
    set_property(GLOBAL APPEND PROPERTY BSP_SOURCE_LIST_DIRS "${dir}")
  endif()
  get_property(listers GLOBAL PROPERTY "BSP_SOURCE_LIST_LISTERS ${dir}")
  if(NOT CMAKE_CURRENT_LIST_FILE IN_LIST listers)
    set_property(GLOBAL APPEND PROPERTY "BSP_SOURCE_LIST_LISTERS ${dir}" "${CMAKE_CURRENT_LIST_FILE}")
  endif()
  set(${var} ${out} PARENT_SCOPE)
endfunction()

# The stray check, run when the top-level CMakeLists.txt has been read.
function(_bsp_source_list_strays)
  get_property(dirs GLOBAL PROPERTY BSP_SOURCE_LIST_DIRS)
  get_property(named GLOBAL PROPERTY BSP_SOURCE_LIST_NAMED)
  # Deeper folders first, so that a stray is reported with the lists of the
  # innermost folder that holds it (sim/host before sim).
  list(SORT dirs)
  list(REVERSE dirs)
  set(problems)
  set(seen)
  foreach(dir IN LISTS dirs)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS LIST_DIRECTORIES false "${dir}/*.c" "${dir}/*.cpp")
    list(SORT found)
    get_property(listers GLOBAL PROPERTY "BSP_SOURCE_LIST_LISTERS ${dir}")
    list(JOIN listers ", " listers)
    foreach(f IN LISTS found)
      if(NOT f IN_LIST named AND NOT f IN_LIST seen)
        list(APPEND seen "${f}")
        list(APPEND problems "${f} is in ${dir}, which the source lists of ${listers} cover, but no list names it")
      endif()
    endforeach()
  endforeach()
  if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "Sources that no source list names (add each to its list, or remove it):\n  ${text}")
  endif()
endfunction()

cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _bsp_source_list_strays)
