# The source lists of cmake/SourceList.cmake, checked on small projects made
# in a scratch folder: a correct list configures and yields absolute paths; a
# missing, doubled or outside file and a stray source each fail the configure
# step with a message naming the file and the CMakeLists that lists it; a
# source added after a good configure fails the next build's configure step.
#
#   cmake -DWORK=<scratch folder> -P source_list_test.cmake
if(NOT WORK)
  message(FATAL_ERROR "WORK (a scratch folder) is not set")
endif()
get_filename_component(SOURCE_LIST "${CMAKE_CURRENT_LIST_DIR}/../SourceList.cmake" ABSOLUTE)
file(REMOVE_RECURSE "${WORK}")
set_property(GLOBAL PROPERTY failures 0)

# case(<name> EXPECT pass|fail OUTPUT <regex> FILES <file>... TOP <text> [SUB <text>])
# Makes <name>/src with FILES (empty files) and a CMakeLists.txt of TOP (plus
# sub/CMakeLists.txt of SUB), configures it and checks the result and that the
# output matches OUTPUT. @ROOT@ in TOP, SUB and OUTPUT is the project folder.
function(case name)
  cmake_parse_arguments(PARSE_ARGV 1 c "" "EXPECT;OUTPUT;TOP;SUB" "FILES")
  set(root "${WORK}/${name}")
  foreach(f IN LISTS c_FILES)
    file(WRITE "${root}/${f}" "")
  endforeach()
  set(head "cmake_minimum_required(VERSION 3.25)\nproject(t NONE)\ninclude(\"${SOURCE_LIST}\")\n")
  string(REPLACE "@ROOT@" "${root}" top "${c_TOP}")
  file(WRITE "${root}/CMakeLists.txt" "${head}${top}\n")
  if(c_SUB)
    string(REPLACE "@ROOT@" "${root}" sub "${c_SUB}")
    file(WRITE "${root}/sub/CMakeLists.txt" "${sub}\n")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -G Ninja -S "${root}" -B "${root}/build"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  check("${name}" "${c_EXPECT}" "${c_OUTPUT}" "${root}" "${rc}" "${out}${err}")
endfunction()

# CMake wraps the lines of a message: the output and the pattern are
# compared with every run of white space as one space.
function(check name expect pattern root rc text)
  string(REPLACE "@ROOT@" "${root}" pattern "${pattern}")
  string(REGEX REPLACE "[ \t\n]+" " " pattern "${pattern}")
  string(REGEX REPLACE "[ \t\n]+" " " text "${text}")
  if(expect STREQUAL "pass")
    set(ok_rc 0)
  else()
    set(ok_rc 1)
  endif()
  if(rc EQUAL 0)
    set(got_rc 0)
  else()
    set(got_rc 1)
  endif()
  if(NOT got_rc EQUAL ok_rc)
    message("FAIL ${name}: expected the configure step to ${expect}, exit status ${rc}\n${text}")
  elseif(NOT text MATCHES "${pattern}")
    message("FAIL ${name}: output does not match '${pattern}':\n${text}")
  else()
    message("ok   ${name}")
    return()
  endif()
  get_property(n GLOBAL PROPERTY failures)
  math(EXPR n "${n} + 1")
  set_property(GLOBAL PROPERTY failures ${n})
endfunction()

# Every case's list prints itself, so that a passing case shows its paths.
set(print [=[message(STATUS "LIST=${SRC}")]=])

case(correct EXPECT pass
  OUTPUT "LIST=@ROOT@/src/a.cpp;@ROOT@/src/sub/b.c\n"
  FILES src/a.cpp src/sub/b.c src/a.h src/notes.txt
  TOP "bsp_source_list(SRC DIRECTORY src FILES a.cpp sub/b.c)\n${print}")

case(relative_forms EXPECT pass
  OUTPUT "LIST=@ROOT@/src/a.cpp;@ROOT@/src/sub/b.cpp\n"
  FILES src/a.cpp src/sub/b.cpp
  TOP "bsp_source_list(SRC DIRECTORY @ROOT@/src/ FILES ./a.cpp sub//b.cpp)\n${print}")

case(missing EXPECT fail
  OUTPUT "source list SRC in @ROOT@/CMakeLists.txt:\n  @ROOT@/src/gone.cpp does not exist"
  FILES src/a.cpp
  TOP "bsp_source_list(SRC DIRECTORY src FILES a.cpp gone.cpp)\n${print}")

case(missing_in_subdirectory EXPECT fail
  OUTPUT "source list SRC in @ROOT@/sub/CMakeLists.txt:\n  @ROOT@/src/gone.cpp does not exist"
  FILES src/a.cpp
  TOP "add_subdirectory(sub)"
  SUB "bsp_source_list(SRC DIRECTORY ../src FILES a.cpp gone.cpp)")

case(named_twice EXPECT fail
  OUTPUT "@ROOT@/src/a.cpp is named twice"
  FILES src/a.cpp
  TOP "bsp_source_list(SRC DIRECTORY src FILES a.cpp ./a.cpp)")

case(outside EXPECT fail
  OUTPUT "\\.\\./b.cpp is not a path inside @ROOT@/src"
  FILES src/a.cpp b.cpp
  TOP "bsp_source_list(SRC DIRECTORY src FILES a.cpp ../b.cpp)")

case(stray EXPECT fail
  OUTPUT "@ROOT@/src/extra.cpp is in @ROOT@/src, which the source lists of @ROOT@/CMakeLists.txt cover, but no list names it"
  FILES src/a.cpp src/extra.cpp
  TOP "bsp_source_list(SRC DIRECTORY src FILES a.cpp)")

case(stray_c_in_subfolder EXPECT fail
  OUTPUT "@ROOT@/src/deep/er/extra.c is in @ROOT@/src, which the source lists of @ROOT@/sub/CMakeLists.txt cover"
  FILES src/a.cpp src/deep/er/extra.c
  TOP "add_subdirectory(sub)"
  SUB "bsp_source_list(SRC DIRECTORY ../src FILES a.cpp)")

# One folder, two targets: a list each, made in every build.
case(split_folder EXPECT pass
  OUTPUT "LIST=@ROOT@/src/native.cpp;@ROOT@/src/common.cpp\n"
  FILES src/common.cpp src/native.cpp src/windows.cpp
  TOP "bsp_source_list(SRC DIRECTORY src FILES native.cpp common.cpp)\n${print}\nadd_subdirectory(sub)"
  SUB "bsp_source_list(WIN DIRECTORY ../src FILES windows.cpp common.cpp)")

case(split_folder_stray EXPECT fail
  OUTPUT "@ROOT@/src/forgotten.cpp is in @ROOT@/src, which the source lists of @ROOT@/CMakeLists.txt, @ROOT@/sub/CMakeLists.txt cover"
  FILES src/common.cpp src/native.cpp src/windows.cpp src/forgotten.cpp
  TOP "bsp_source_list(SRC DIRECTORY src FILES native.cpp common.cpp)\nadd_subdirectory(sub)"
  SUB "bsp_source_list(WIN DIRECTORY ../src FILES windows.cpp common.cpp)")

# A folder inside a covered one, listed by its own list.
case(nested_folder EXPECT pass
  OUTPUT "LIST=@ROOT@/src/a.cpp\n"
  FILES src/a.cpp src/host/h.cpp
  TOP "bsp_source_list(SRC DIRECTORY src FILES a.cpp)\n${print}\nbsp_source_list(HOST DIRECTORY src/host FILES h.cpp)")

case(no_files EXPECT fail
  OUTPUT "source list SRC in @ROOT@/CMakeLists.txt: no FILES given"
  FILES src/a.cpp
  TOP "bsp_source_list(SRC DIRECTORY src)")

# A source added after a good configure: the next build re-runs the
# configure step, which fails on it.
set(root "${WORK}/added_later")
case(added_later EXPECT pass OUTPUT "LIST=@ROOT@/src/a.cpp\n"
  FILES src/a.cpp
  TOP "bsp_source_list(SRC DIRECTORY src FILES a.cpp)\n${print}")
file(WRITE "${root}/src/new.cpp" "")
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${root}/build"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
check(added_later.build fail "@ROOT@/src/new.cpp is in @ROOT@/src" "${root}" "${rc}" "${out}${err}")

get_property(failures GLOBAL PROPERTY failures)
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} source-list case(s) failed")
endif()
