# Build helpers shared by every folder of the suite.

# Warnings for the suite's own targets.
function(vantrel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow)
  if(VANTREL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# A relocatable object module: an OBJECT library of the given sources, plus
# one combined relocatable file <name>.o (ld -r) in the build's lib/ folder.
function(add_relocatable_object name)
  add_library(${name} OBJECT ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC PkgConfig::BLITZ OpenMP::OpenMP_CXX)
  vantrel_warnings(${name})
  set(output ${PROJECT_BINARY_DIR}/lib/${name}.o)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/lib
    COMMAND ${CMAKE_LINKER} -r -o ${output} $<TARGET_OBJECTS:${name}>
    DEPENDS ${name} $<TARGET_OBJECTS:${name}>
    COMMAND_EXPAND_LISTS
    VERBATIM)
  add_custom_target(${name}_module ALL DEPENDS ${output})
endfunction()

# A program of the suite: one source with its main, linked against libraries.
function(add_vantrel_program name source)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARGN})
  vantrel_warnings(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endfunction()
