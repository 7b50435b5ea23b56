# Every fuzz target and what it links with: the libFuzzer build (CMakeLists.txt)
# and the corpus replay of the ordinary test build (Replay.cmake) both read
# this list, each with its own krm_fuzz_target.
krm_fuzz_target(fuzz_command_slots   LIBS krm_kernel krm_engine krm_tables krm_platform)
krm_fuzz_target(fuzz_program_image   LIBS krm_presets krm_kernel krm_engine krm_tables krm_platform)
krm_fuzz_target(fuzz_project_image   LIBS krm_presets krm_kernel krm_engine krm_tables krm_platform)
krm_fuzz_target(fuzz_pattern_store   LIBS krm_kernel krm_engine krm_tables krm_platform)
krm_fuzz_target(fuzz_preset_file     LIBS krm_presets krm_kernel krm_engine krm_tables krm_platform)
krm_fuzz_target(fuzz_zlib_stream     LIBS krm_presets krm_kernel krm_engine krm_tables krm_platform)
krm_fuzz_target(fuzz_preference_file LIBS krm_presets krm_kernel krm_engine krm_tables krm_platform)
krm_fuzz_target(fuzz_sample_file     LIBS krm_engine krm_kernel krm_tables krm_platform)
krm_fuzz_target(fuzz_engine_words    LIBS krm_presets krm_kernel krm_engine krm_tables krm_platform)
krm_fuzz_target(fuzz_host_state      LIBS krm_core)
krm_fuzz_target(fuzz_host_state_sections LIBS krm_core)
krm_fuzz_target(fuzz_midi_file       LIBS krm_midi krm_presets krm_kernel krm_engine krm_tables krm_platform
                SOURCES "${PROJECT_SOURCE_DIR}/tools/host/MidiInput.cpp" "${PROJECT_SOURCE_DIR}/tools/host/DemoGroove.cpp")
krm_fuzz_target(fuzz_midi_prefs      LIBS krm_midi krm_presets krm_kernel krm_engine krm_tables krm_platform)
krm_fuzz_target(fuzz_controller_frame LIBS krm_midi krm_platform)
krm_fuzz_target(fuzz_package         LIBS krm_presets krm_kernel krm_engine krm_tables krm_platform)
