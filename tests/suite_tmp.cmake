# The suite's own temporary folder, which every test gets as its TMPDIR. STEP=setup makes it anew
# and empty before the first test; STEP=check runs after the last one, removes the folder with
# whatever is in it, and fails when tests left their own folders there: working folders of tests
# and benchmarks (vq-*) and the page folders of report runs (*-pages-*). Programs' folders of
# their own (a single instance's socket folder, Qt's runtime folder) go without a word.
# Usage: cmake -DDIR=<folder> -DSTEP=setup|check -P suite_tmp.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT DIR)
  message(FATAL_ERROR "suite_tmp: DIR must name the suite's temporary folder")
endif()
if(STEP STREQUAL "setup")
  if(EXISTS ${DIR})
    execute_process(COMMAND chmod -R u+rwx ${DIR})
  endif()
  file(REMOVE_RECURSE ${DIR})
  file(MAKE_DIRECTORY ${DIR})
  return()
endif()
if(NOT STEP STREQUAL "check")
  message(FATAL_ERROR "suite_tmp: STEP must be setup or check")
endif()

file(GLOB left RELATIVE ${DIR} ${DIR}/vq-* ${DIR}/*-pages-*)
# A test may have locked a folder of its own against everyone, itself included.
execute_process(COMMAND chmod -R u+rwx ${DIR})
file(REMOVE_RECURSE ${DIR})
if(left)
  list(JOIN left "\n  " text)
  message(FATAL_ERROR "the suite left these behind in ${DIR} (removed now):\n  ${text}")
endif()
message(STATUS "nothing left behind in ${DIR}")
