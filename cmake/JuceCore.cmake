# JUCE is compiled once, into krm_juce; everything else links it and sees its
# headers and configuration through the interface below.
add_library(krm_juce STATIC)
target_link_libraries(krm_juce
  PRIVATE
    juce::juce_core juce::juce_events juce::juce_data_structures
    juce::juce_graphics juce::juce_gui_basics juce::juce_gui_extra
    juce::juce_audio_basics juce::juce_audio_formats juce::juce_audio_devices
    juce::juce_audio_processors juce::juce_audio_utils juce::juce_opengl
  PUBLIC
    PNG::PNG JPEG::JPEG ZLIB::ZLIB OpenGL::GL OpenGL::GLU Threads::Threads ${CMAKE_DL_LIBS})
target_compile_definitions(krm_juce PUBLIC
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_STANDALONE_APPLICATION=0
  JUCE_MODAL_LOOPS_PERMITTED=1
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=0
  JUCE_USE_FLAC=0
  JUCE_USE_OGGVORBIS=0
  JUCE_USE_MP3AUDIOFORMAT=0
  JUCE_USE_LAME_AUDIO_FORMAT=0
  JUCE_USE_WINDOWS_MEDIA_FORMAT=0
  JUCE_JACK=0
  JUCE_ALSA=1
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0
  JUCE_USE_XRANDR=1
  JUCE_USE_XINERAMA=1
  JUCE_USE_XCURSOR=1
  JUCE_INCLUDE_ZLIB_CODE=0
  JUCE_INCLUDE_PNGLIB_CODE=0
  JUCE_INCLUDE_JPEGLIB_CODE=0
  JUCE_STRICT_REFCOUNTEDPOINTER=1
  JUCE_VST3_CAN_REPLACE_VST2=0)
target_compile_definitions(krm_juce INTERFACE $<TARGET_PROPERTY:krm_juce,COMPILE_DEFINITIONS>)
target_include_directories(krm_juce INTERFACE $<TARGET_PROPERTY:krm_juce,INCLUDE_DIRECTORIES>)
target_compile_options(krm_juce PRIVATE -w)
