# Debian packages by CPack, one per install component (install.cmake), made in the build folder by
#   cpack --config CPackConfig.cmake      (or: cmake --build . --target package)
# from a build configured with -DCMAKE_INSTALL_PREFIX=/usr. Dependencies on Debian's packages come
# from dpkg-shlibdeps; those between these packages are exact, since they are built together.
set(vq_components program taglib qbe dev)
set(vq_package_names velaqbe-demo libv-taglib1 libv-qbe1 libvelaqbe-dev)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_NAME velaqbe)
set(CPACK_PACKAGE_VENDOR "The VelaQBE developers")
set(CPACK_PACKAGE_CONTACT "The VelaQBE developers <developers@velaqbe.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The project's own libraries, for dpkg-shlibdeps to find when it reads the program.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://velaqbe.org/)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
set(exact "(= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "libv-taglib1 ${exact}, libv-qbe1 ${exact}")
# The windows are laid out for Arial, whose metrics Liberation Sans has.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS fonts-liberation)
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION "customer list to search by example, tag and print
A small multi-window desktop database that keeps one customer list: browse
the customers in name order, insert, change and delete them through a form,
search them by example, tag the ones found, and print all or only the tagged
ones, with a preview and output to a printer or a PDF file.

The customers are kept in SQLite files in the user's data folder; a new one
starts with 500 sample customers. The package also holds custgen, which makes
customer files of any size, and vqcopy, which moves a data folder onto a
PostgreSQL server for stations on several machines.")

set(CPACK_DEBIAN_TAGLIB_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_TAGLIB_PACKAGE_CONTROL_EXTRA ${VQ_PACKAGING}/triggers)
set(CPACK_COMPONENT_TAGLIB_DESCRIPTION "tags on the records of any table
A C library that keeps the tags users put on records of a host program's
tables, by record pointer or by position string, in two small indexed files
of the working directory, with walks over the tagged records in value order.

This package holds the shared library and the runtime it stands on.")

set(CPACK_DEBIAN_QBE_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_QBE_PACKAGE_CONTROL_EXTRA ${VQ_PACKAGING}/triggers)
set(CPACK_COMPONENT_QBE_DESCRIPTION "match engines of a search by example
A C library that tells whether a field's value meets a search criterion:
equals, ranges, begins or ends with, contains, parts of a date, for texts,
numbers, dates and memos, with the same rules for every program.

This package holds the shared library.")

set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libv-taglib1 ${exact}, libv-qbe1 ${exact}")
set(CPACK_COMPONENT_DEV_DESCRIPTION "tag library and match engines - development files
The headers, the .so links and the pkg-config files (v_taglib, v_qbe) of the
tag library libv_taglib and the match engines libv_qbe, and an example host
program in C for each.")

# Every package carries the copyright file and the changelog in its documentation folder.
vq_gzip(${VQ_PACKAGING}/changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
foreach(component package IN ZIP_LISTS vq_components vq_package_names)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
  install(FILES ${VQ_PACKAGING}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()
install(FILES ${VQ_PACKAGING}/examples/tag_orders.c ${VQ_PACKAGING}/examples/match_customers.c
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/libvelaqbe-dev/examples COMPONENT dev)

set(CPACK_COMPONENTS_ALL ${vq_components})
include(CPack)
