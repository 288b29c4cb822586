# Writes app/controls.h: the numbers of the controls, menu items and report bands of the program's
# window definitions, as the runtime numbers them when it loads them, so that no number is copied
# by hand. One namespace per structure, named after it with "_" for "$" ("UPDATECUSTOMER$FORMWINDOW"
# is UPDATECUSTOMER_FORMWINDOW); one constant per use name, named after it without its "?" and with
# "_" for each ":" ("?CUS:LNAME" is CUS_LNAME); and LastControl, the number of its last control.
# Usage: cmake -DOUT=<header> "-DDEFINITIONS=<json>;<json>..." -P controls.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED OUT OR NOT DEFINITIONS)
  message(FATAL_ERROR "controls: OUT and DEFINITIONS must be given")
endif()

set(body)
set(table)

# The C++ name of a use name or a structure name; anything that is no identifier is refused.
function(code_name name where out)
  string(REGEX REPLACE "^\\?" "" code "${name}")
  string(REPLACE ":" "_" code "${code}")
  string(REPLACE "$" "_" code "${code}")
  string(REPLACE "__" "_" code "${code}")
  if(NOT code MATCHES "^[A-Za-z][A-Za-z0-9_]*$")
    message(FATAL_ERROR "controls: ${where}: '${name}' makes no C++ name")
  endif()
  set(${out} ${code} PARENT_SCOPE)
endfunction()

# A structure's namespace: a constant for each use name of `pairs` (use;number pairs), and
# LastControl, the number of its last control, unless `last` is empty (a report); and its rows of
# the table of every number.
function(write_structure module structure kind pairs last)
  code_name("${structure}" "${module}" space)
  set(lines "// ${structure} (${module}), a ${kind}.\nnamespace ${space} {\nenum : int {\n")
  set(seen)
  list(LENGTH pairs count)
  set(i 0)
  while(i LESS count)
    list(GET pairs ${i} use)
    math(EXPR j "${i} + 1")
    list(GET pairs ${j} number)
    code_name("${use}" "${module} ${structure}" name)
    if(name IN_LIST seen OR name STREQUAL "LastControl")
      message(FATAL_ERROR "controls: ${module} ${structure}: two controls are named ${name}")
    endif()
    list(APPEND seen ${name})
    string(APPEND lines "    ${name} = ${number},\n")
    string(APPEND table "    {\"${module}\", \"${structure}\", \"${kind}\", \"${use}\", ${number}},\n")
    math(EXPR i "${i} + 2")
  endwhile()
  string(APPEND lines "};\n")
  if(NOT last STREQUAL "")
    string(APPEND lines "inline constexpr int LastControl = ${last};\n")
  endif()
  string(APPEND lines "}  // namespace ${space}\n\n")
  set(body "${body}${lines}" PARENT_SCOPE)
  set(table "${table}" PARENT_SCOPE)
endfunction()

# Numbers the entries of the array at `path` that have a use name, by `step` (1 or -1) from
# `counter` on, each before what its `sub` array holds: a menu's items (menus within menus too,
# when `nested`) or a band's controls.
function(number_entries json path step sub nested pairs_var counter_var)
  set(pairs ${${pairs_var}})
  set(counter ${${counter_var}})
  string(JSON n ERROR_VARIABLE none LENGTH "${json}" ${path})
  if(none)
    set(n 0)
  endif()
  if(n GREATER 0)
    math(EXPR last "${n} - 1")
    foreach(k RANGE ${last})
      string(JSON use ERROR_VARIABLE missing GET "${json}" ${path} ${k} use)
      if(NOT missing AND NOT use STREQUAL "")
        math(EXPR counter "${counter} + ${step}")
        list(APPEND pairs "${use}" ${counter})
      endif()
      if(sub)
        set(inner "")
        if(nested)
          set(inner ${sub})
        endif()
        number_entries("${json}" "${path};${k};${sub}" ${step} "${inner}" ${nested} pairs counter)
      endif()
    endforeach()
  endif()
  set(${pairs_var} ${pairs} PARENT_SCOPE)
  set(${counter_var} ${counter} PARENT_SCOPE)
endfunction()

list(SORT DEFINITIONS)
foreach(file IN LISTS DEFINITIONS)
  file(READ ${file} doc)
  string(JSON module GET "${doc}" module)
  string(JSON count LENGTH "${doc}" structures)
  if(count EQUAL 0)
    continue()
  endif()
  math(EXPR last "${count} - 1")
  foreach(s RANGE ${last})
    string(JSON structure MEMBER "${doc}" structures ${s})
    string(JSON def GET "${doc}" structures ${structure})
    string(JSON kind GET "${def}" kind)
    set(pairs)
    set(counter 0)
    if(kind STREQUAL "report")
      number_entries("${def}" bands 1 controls FALSE pairs counter)
      write_structure("${module}" "${structure}" report "${pairs}" "")
    else()
      number_entries("${def}" controls 1 "" FALSE pairs counter)
      set(controls ${counter})
      set(counter 0)
      number_entries("${def}" menubar -1 items TRUE pairs counter)
      write_structure("${module}" "${structure}" ${kind} "${pairs}" ${controls})
    endif()
  endforeach()
endforeach()

set(text "// Written by app/controls.cmake from the window definitions (windows/*.json) at build time; do not
// edit. The numbers the runtime gives the controls with a use name (1, 2, 3 ... in definition
// order), the menu entries with one (-1, -2 ... in the order they appear) and the bands and report
// controls with one (each band before its own controls).
#pragma once

${body}// Every number above, with where it comes from.
struct ControlNumber {
    const char* module;
    const char* structure;
    const char* kind;  // \"window\", \"frame\" or \"report\"
    const char* use;
    int number;
};
inline constexpr ControlNumber ControlNumbers[] = {
${table}};
")
# Written only when it changes, so that what includes it is not built again for nothing.
if(EXISTS ${OUT})
  file(READ ${OUT} old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUT} "${text}")
