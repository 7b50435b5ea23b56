# Compiler warnings and the optional sanitizer build for every target of the project.
set(KRM_WARNING_FLAGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

if(KRM_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(KRM_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(KRM_SANITIZE STREQUAL "fuzzer")
  # Fuzz builds (clang only): the libraries carry libFuzzer's coverage
  # instrumentation; the fuzz targets link its driver (fuzz/CMakeLists.txt).
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # The pattern store's block copies and fills run 600,000 times a pattern
  # with nothing but the length to branch on: left out of the coverage
  # tracing, which otherwise takes most of a fuzz input's time.
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/../kernel/KRMPatternRecallInfoReader.cpp PROPERTIES
    COMPILE_OPTIONS -fsanitize-coverage-ignorelist=${CMAKE_CURRENT_LIST_DIR}/../fuzz/coverage-ignore.txt)
elseif(NOT KRM_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KRM_SANITIZE must be empty, 'address', 'thread' or 'fuzzer'")
endif()
