# The editor's art: krm-art (tools/art) draws every picture of the image
# catalogue and serialises the two font packages from Debian's free fonts
# (scripts/deps installs them) into one C++ source of the tables library.
# It runs in a second or two and again only when its sources or the fonts
# change. The PNGs and the contact sheets land beside it in build/art.
set(KRM_DISPLAY_FONT "/usr/share/fonts/truetype/dseg/DSEG14Classic-Regular.ttf" CACHE FILEPATH "Display font of the LCD")
set(KRM_TEXT_FONT "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf" CACHE FILEPATH "Text font of the editor")
set(KRM_TEXT_BOLD_FONT "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf" CACHE FILEPATH "Bold text font of the editor")

file(GLOB KRM_ART_SOURCES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tools/art/*.cpp")
add_executable(krm-art ${KRM_ART_SOURCES})
target_include_directories(krm-art PRIVATE "${PROJECT_SOURCE_DIR}")
target_link_libraries(krm-art PRIVATE krm_juce)
target_compile_options(krm-art PRIVATE ${KRM_WARNING_FLAGS})

set(KRM_ART_DIR "${PROJECT_BINARY_DIR}/art")
# The stamp is the command's one output: the source is rewritten only when
# its bytes change, so an unchanged skin recompiles and relinks nothing, and
# the stamp keeps the command from running again on every build.
add_custom_command(
  OUTPUT "${KRM_ART_DIR}/art.stamp"
  BYPRODUCTS "${KRM_ART_DIR}/KRMArtData.cpp" "${KRM_ART_DIR}/contact-sheet.png" "${KRM_ART_DIR}/composite-main.png"
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:krm-art> "${KRM_ART_DIR}" "${KRM_DISPLAY_FONT}" "${KRM_TEXT_FONT}" "${KRM_TEXT_BOLD_FONT}"
  COMMAND ${CMAKE_COMMAND} -E touch "${KRM_ART_DIR}/art.stamp"
  DEPENDS krm-art "${KRM_DISPLAY_FONT}" "${KRM_TEXT_FONT}" "${KRM_TEXT_BOLD_FONT}"
  COMMENT "Drawing the editor's art and fonts"
  VERBATIM)
add_custom_target(krm_art DEPENDS "${KRM_ART_DIR}/art.stamp")
add_dependencies(krm_tables krm_art)
target_sources(krm_tables PRIVATE "${KRM_ART_DIR}/KRMArtData.cpp")
