# Installing as a Linux desktop application: the program and custgen, the tag library and the match
# engines as public C libraries, the runtime private to them, the menu entry, icon, metainfo and
# manual pages; then the Debian packages (packaging.cmake). One component per package:
#   program  velaqbe-demo    the program, custgen, the menu entry, icons, metainfo, manual pages
#   taglib   libv-taglib1    libv_taglib.so.1, and the runtime it and the program stand on
#   qbe      libv-qbe1       libv_qbe.so.1
#   dev      libvelaqbe-dev  headers, the .so links, the pkg-config files, the example hosts
include(GNUInstallDirs)

set(VQ_COMMAND velaqbe-demo)     # the command, its package and its data folder's name
set(VQ_APP_ID org.velaqbe.demo)  # the menu entry, icon and metainfo
set(VQ_LIB_SOVERSION 1)
# The runtime is no library of its own for others: it lies in a folder of the tag library's, named
# with its ABI so that a later libv-taglib2 installs beside this one.
set(VQ_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/v_taglib${VQ_LIB_SOVERSION})
set(VQ_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)

# ---- The installed program ----------------------------------------------------------------------

# The build's TEST works in its working directory; the installed program is the same start-up
# built to keep its files in the user's data folder.
add_executable(velaqbe_demo ${PROJECT_SOURCE_DIR}/app/main.cpp)
set_target_properties(velaqbe_demo PROPERTIES OUTPUT_NAME ${VQ_COMMAND})
target_compile_definitions(velaqbe_demo PRIVATE VQ_DATA_FOLDER="${VQ_COMMAND}" VQ_DESKTOP_ENTRY="${VQ_APP_ID}")
target_link_libraries(velaqbe_demo PRIVATE test_modules)
# It fills a new data folder with the custgen beside it.
add_dependencies(velaqbe_demo custgen)

# ---- Libraries: versions, exports, search paths -------------------------------------------------

foreach(lib v_taglib v_qbe)
  set_target_properties(${lib} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${VQ_LIB_SOVERSION})
  set(map ${PROJECT_SOURCE_DIR}/${lib}/${lib}.map)
  target_link_options(${lib} PRIVATE -Wl,--version-script=${map})
  set_property(TARGET ${lib} APPEND PROPERTY LINK_DEPENDS ${map})
endforeach()
# The match engines call nothing of libc's but what the compiler's start-up code refers to weakly,
# so --as-needed would leave libc out of their dependencies, as no shared library should.
target_link_options(v_qbe PRIVATE -Wl,--no-as-needed)

# Installed files find each other relative to where they are, so that any prefix and a DESTDIR
# work. The library folder itself is searched only where the loader does not look by default.
file(RELATIVE_PATH bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set(program_rpath "$ORIGIN/${bin_to_lib}/v_taglib${VQ_LIB_SOVERSION}")
set(VQ_LIBDIR_SEARCHED OFF)  # by the loader without being told
if(CMAKE_INSTALL_FULL_LIBDIR IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
  set(VQ_LIBDIR_SEARCHED ON)
else()
  list(APPEND program_rpath "$ORIGIN/${bin_to_lib}")
endif()
set_target_properties(velaqbe_demo custgen vqcopy PROPERTIES INSTALL_RPATH "${program_rpath}")
set_target_properties(v_taglib PROPERTIES INSTALL_RPATH "$ORIGIN/v_taglib${VQ_LIB_SOVERSION}")

# ---- What goes where ----------------------------------------------------------------------------

install(TARGETS velaqbe_demo custgen vqcopy RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(TARGETS v_taglib LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT taglib NAMELINK_COMPONENT dev)
install(TARGETS runtime LIBRARY DESTINATION ${VQ_PRIVATE_LIBDIR} COMPONENT taglib NAMELINK_SKIP)
install(TARGETS v_qbe LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT qbe NAMELINK_COMPONENT dev)

# The C interfaces, and the C++ one of the match engines. The tag library's C++ data
# (v_taglib/tagfiles.h) are the runtime's types and stay with the program built beside it.
install(FILES ${PROJECT_SOURCE_DIR}/v_taglib/v_taglib.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/v_taglib COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/v_qbe/v_qbe.h ${PROJECT_SOURCE_DIR}/v_qbe/match.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/v_qbe COMPONENT dev)
foreach(lib v_taglib v_qbe)
  configure_file(${VQ_PACKAGING}/${lib}.pc.in ${CMAKE_BINARY_DIR}/packaging/${lib}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/${lib}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endforeach()

# The menu entry, its icon (the 48-pixel one drawn from the SVG) and the metainfo.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(icon_png ${CMAKE_BINARY_DIR}/packaging/${VQ_APP_ID}.png)
add_custom_command(OUTPUT ${icon_png}
  COMMAND ${RSVG_CONVERT} --width 48 --height 48 --output ${icon_png} ${VQ_PACKAGING}/${VQ_APP_ID}.svg
  DEPENDS ${VQ_PACKAGING}/${VQ_APP_ID}.svg VERBATIM)
add_custom_target(icon_png ALL DEPENDS ${icon_png})
install(FILES ${VQ_PACKAGING}/${VQ_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT program)
install(FILES ${VQ_PACKAGING}/${VQ_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT program)
install(FILES ${icon_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps COMPONENT program)
install(FILES ${VQ_PACKAGING}/${VQ_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT program)

# Files Debian keeps compressed: the manual pages and each package's changelog.
function(vq_gzip source output)
  execute_process(COMMAND gzip -9n -c ${source} OUTPUT_FILE ${output} COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()
foreach(page velaqbe-demo custgen vqcopy)
  vq_gzip(${VQ_PACKAGING}/${page}.1 ${CMAKE_BINARY_DIR}/packaging/${page}.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/packaging.cmake)
