# What callers of the suite link, and what `cmake --install` puts in place.
#
# Each object module has a target vantrel::<module> that carries all its
# link needs: the module's objects, the record's module, the two archives
# (utilities before the array file format they use), Blitz++, SLEEF, OpenMP,
# the include directory and C++17. In this build tree (and in a project that
# adds the suite with add_subdirectory) they are aliases of the INTERFACE
# targets below; an installed suite gives the same names through
# find_package(vantrel CONFIG REQUIRED), from vantrelConfig.cmake.
#
# A target that links an OBJECT library through another target gets only its
# usage requirements, never its objects; $<TARGET_OBJECTS:...> in the link
# interface hands the objects on, before every library of the link line.

set(vantrel_modules vantrel_parameters_object vantrel_object dipole_radiation_object vantrelws_object)
set(vantrel_programs uniform_focus phase_step_focus apodised_focus cars_excitation stored_focus_radiation
                     focus_radiation_chain arrtext)
set(vantrel_sanitizer_link_options "")
if(VANTREL_SANITIZE)
  set(vantrel_sanitizer_link_options -fsanitize=address,undefined)
endif()

# The programs alone, without the tests and benchmarks.
add_custom_target(vantrel_programs DEPENDS ${vantrel_programs})

foreach(module ${vantrel_modules})
  add_library(${module}_interface INTERFACE)
  # The OBJECT library itself for its build dependency, its objects for the link.
  target_link_libraries(${module}_interface INTERFACE ${module} $<TARGET_OBJECTS:${module}> vantrel_numerics)
  target_include_directories(${module}_interface INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
  target_compile_features(${module}_interface INTERFACE cxx_std_17)
  target_link_options(${module}_interface INTERFACE ${vantrel_sanitizer_link_options})
  if(NOT module STREQUAL vantrel_parameters_object)
    target_link_libraries(${module}_interface INTERFACE vantrel_parameters_object_interface)
  endif()
  add_library(vantrel::${module} ALIAS ${module}_interface)
endforeach()

# Installation: programs in bin/, object modules and archives in lib/, the
# headers callers include in include/ and the package configuration in
# lib/cmake/vantrel/.
install(TARGETS ${vantrel_programs} RUNTIME DESTINATION bin)
install(TARGETS vantrel_numerics array_file ARCHIVE DESTINATION lib)
foreach(module ${vantrel_modules})
  install(FILES ${PROJECT_BINARY_DIR}/lib/${module}.o DESTINATION lib)
endforeach()

# The headers a caller includes, with every header of the suite they include
# in turn: the compiler lists them (-MM) when the install runs, so the list
# follows the sources.
set(vantrel_public_headers
    parameters/vantrel_parameters.hpp
    focus/vantrel.hpp
    radiation/dipole_radiation.hpp
    scrambled_focus/vantrelws.hpp
    focus/array_file.hpp
    numerics/simpson_weights.hpp
    numerics/polynomial_weights.hpp
    numerics/interpolation.hpp
    numerics/file_utilities.hpp)
set(header_scan_flags -std=c++17 ${OpenMP_CXX_FLAGS})
foreach(directory ${BLITZ_INCLUDE_DIRS} ${SLEEF_INCLUDE_DIRS})
  list(APPEND header_scan_flags -isystem ${directory})
endforeach()
install(CODE "
  set(vantrel_compiler \"${CMAKE_CXX_COMPILER}\")
  set(vantrel_header_scan_flags \"${header_scan_flags}\")
  set(vantrel_source_dir \"${PROJECT_SOURCE_DIR}\")
  set(vantrel_public_headers \"${vantrel_public_headers}\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/VantrelInstallHeaders.cmake)

configure_file(${CMAKE_CURRENT_LIST_DIR}/vantrelConfig.cmake.in ${PROJECT_BINARY_DIR}/vantrelConfig.cmake @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vantrelConfig.cmake DESTINATION lib/cmake/vantrel)
