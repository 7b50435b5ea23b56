# Compiler warnings and the optional sanitizer build for every target of the project.
set(KRM_WARNING_FLAGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

if(KRM_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(KRM_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT KRM_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KRM_SANITIZE must be empty, 'address' or 'thread'")
endif()

# Fuzz targets (fuzz/) need clang's libFuzzer: with KRM_FUZZ the whole tree is
# instrumented for it, so that the fuzzer sees the coverage of the readers.
option(KRM_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(KRM_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KRM_FUZZ needs clang (CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
