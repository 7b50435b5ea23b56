# The ordinary build's replay of the kept fuzz inputs: each target's reader
# built with ReplayMain.cpp in place of libFuzzer, and one CTest case per
# target that runs every file of fuzz/corpus/<target> through it. Included
# from tests/CMakeLists.txt.
set(KRM_FUZZ_DIR "${PROJECT_SOURCE_DIR}/fuzz")

function(krm_fuzz_target name)
  cmake_parse_arguments(F "" "" "LIBS;SOURCES" ${ARGN})
  set(corpus "${KRM_FUZZ_DIR}/corpus/${name}")
  if(NOT IS_DIRECTORY "${corpus}")
    return()
  endif()
  add_executable(replay_${name} "${KRM_FUZZ_DIR}/${name}.cpp" "${KRM_FUZZ_DIR}/FuzzSupport.cpp"
                 "${KRM_FUZZ_DIR}/ReplayMain.cpp" ${F_SOURCES})
  target_include_directories(replay_${name} PRIVATE "${PROJECT_SOURCE_DIR}")
  target_link_libraries(replay_${name} PRIVATE ${F_LIBS} krm_platform krm_juce)
  target_compile_options(replay_${name} PRIVATE ${KRM_WARNING_FLAGS})
  add_test(NAME FuzzCorpus.${name} COMMAND replay_${name} "${corpus}")
  set_tests_properties(FuzzCorpus.${name} PROPERTIES LABELS fuzz-corpus TIMEOUT 300)
endfunction()

include("${KRM_FUZZ_DIR}/Targets.cmake")
