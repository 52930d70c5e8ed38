# Run by `cmake --install`: installs the headers callers include
# (vantrel_public_headers) and every header of the suite they include, however
# deep, each under include/ with its path in the source tree. The compiler
# lists the headers (-MM leaves out the system's); set before this script:
# vantrel_compiler, vantrel_header_scan_flags, vantrel_source_dir,
# vantrel_public_headers.

execute_process(
  COMMAND ${vantrel_compiler} ${vantrel_header_scan_flags} -I. -MM -x c++ ${vantrel_public_headers}
  WORKING_DIRECTORY ${vantrel_source_dir}
  OUTPUT_VARIABLE dependency_rules
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Cannot list the headers that ${vantrel_public_headers} include")
endif()

# Make rules "x.o: a.hpp b.hpp \<newline> c.hpp": every word but the targets.
string(REPLACE "\\\n" " " dependency_rules "${dependency_rules}")
string(REGEX REPLACE "[^ \n]+:" " " dependency_rules "${dependency_rules}")
string(REGEX MATCHALL "[^ \n]+" headers "${dependency_rules}")
list(FILTER headers EXCLUDE REGEX "^/")
list(REMOVE_DUPLICATES headers)
list(SORT headers)

foreach(header ${headers})
  get_filename_component(directory ${header} DIRECTORY)
  file(INSTALL ${vantrel_source_dir}/${header} DESTINATION ${CMAKE_INSTALL_PREFIX}/include/${directory})
endforeach()
