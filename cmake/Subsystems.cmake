# krm_subsystem(<target> <folder> [DEPS targets...] [EXCLUDE folders...])
# One static library from every .cpp under <folder>; headers are included by
# their path from the project root ("kernel/KRMSoftwareKernel.h").
function(krm_subsystem target folder)
  cmake_parse_arguments(K "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${PROJECT_SOURCE_DIR}/${folder}/*.cpp" "${PROJECT_SOURCE_DIR}/${folder}/*.h")
  foreach(ex ${K_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/${ex}/")
  endforeach()
  add_library(${target} STATIC ${sources} "${PROJECT_SOURCE_DIR}/cmake/empty.cpp")
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}" "${KRM_RESAMPLE_INCLUDE}")
  target_link_libraries(${target} PUBLIC krm_juce ${K_DEPS} ${KRM_RESAMPLE_LIB})
  target_compile_options(${target} PRIVATE ${KRM_WARNING_FLAGS})
endfunction()
