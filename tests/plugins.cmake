# SPDX-License-Identifier: MIT
# Tests of the player plugins: real pipelines of GStreamer's and VLC's own programs on
# files made by the tavrin command, compared with what the command decodes. Each script
# skips (exit 77) when the player's programs are missing. Under the sanitizers the plugin
# runs inside the player's programs, which are not built with them: their runtime is
# preloaded. A plugin that was not built gives a test that says so and is skipped.
function(tavrin_skipped_plugin_test name host)
  add_test(NAME ${name} COMMAND sh -c
    "echo 'SKIP: the ${host} plugin was not built (its development files are missing, or it was turned off)'; exit 77")
  set_tests_properties(${name} PROPERTIES LABELS "plugin" SKIP_RETURN_CODE 77)
endfunction()
if(TAVRIN_TOOLS AND NOT TAVRIN_GST_PLUGIN_DIR)
  tavrin_skipped_plugin_test(plugin_gstreamer GStreamer)
endif()
if(TAVRIN_TOOLS AND NOT TAVRIN_VLC_PLUGIN_DIR)
  tavrin_skipped_plugin_test(plugin_vlc VLC)
endif()
if(TAVRIN_TOOLS AND (TAVRIN_GST_PLUGIN_DIR OR TAVRIN_VLC_PLUGIN_DIR))
  set(TAVRIN_PLUGIN_PRELOAD "")
  if(TAVRIN_SANITIZE)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      set(asan_runtime libclang_rt.asan-${CMAKE_SYSTEM_PROCESSOR}.so)
    else()
      set(asan_runtime libasan.so)
    endif()
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${asan_runtime}
      OUTPUT_VARIABLE TAVRIN_PLUGIN_PRELOAD OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  find_package(PkgConfig QUIET)
  if(TAVRIN_GST_PLUGIN_DIR)
    pkg_check_modules(TAVRIN_GST_APP QUIET IMPORTED_TARGET gstreamer-app-1.0 gstreamer-video-1.0)
    if(TAVRIN_GST_APP_FOUND)
      add_executable(gst_seek_frame gst_seek_frame.c)
      target_link_libraries(gst_seek_frame PRIVATE PkgConfig::TAVRIN_GST_APP)
      target_compile_options(gst_seek_frame PRIVATE ${TAVRIN_WARNINGS})
      set(seek_program $<TARGET_FILE:gst_seek_frame>)
    else()
      set(seek_program "")
    endif()
    add_test(NAME plugin_gstreamer
      COMMAND env TAVRIN_PLUGIN_PRELOAD=${TAVRIN_PLUGIN_PRELOAD}
        bash ${CMAKE_CURRENT_SOURCE_DIR}/plugin_gstreamer.sh $<TARGET_FILE:tavrin_cli>
        ${TAVRIN_GST_PLUGIN_DIR} "${seek_program}")
    set_tests_properties(plugin_gstreamer PROPERTIES LABELS "plugin" SKIP_RETURN_CODE 77 TIMEOUT 900)
    add_test(NAME plugin_containers
      COMMAND env TAVRIN_PLUGIN_PRELOAD=${TAVRIN_PLUGIN_PRELOAD}
        bash ${CMAKE_CURRENT_SOURCE_DIR}/plugin_containers.sh $<TARGET_FILE:tavrin_cli>
        ${TAVRIN_GST_PLUGIN_DIR})
    set_tests_properties(plugin_containers PROPERTIES LABELS "plugin" SKIP_RETURN_CODE 77 TIMEOUT 300)
    # Mutated files through the element: run by the sanitizer stage under ASan too.
    add_test(NAME plugin_gstreamer_mutations
      COMMAND env TAVRIN_PLUGIN_PRELOAD=${TAVRIN_PLUGIN_PRELOAD}
        bash ${CMAKE_CURRENT_SOURCE_DIR}/plugin_mutations.sh $<TARGET_FILE:tavrin_cli>
        ${TAVRIN_GST_PLUGIN_DIR})
    set_tests_properties(plugin_gstreamer_mutations PROPERTIES LABELS "plugin;fuzz"
      SKIP_RETURN_CODE 77 TIMEOUT 900)
  endif()
  # Header claims against the frames, in both players.
  add_test(NAME plugin_claims
    COMMAND env TAVRIN_PLUGIN_PRELOAD=${TAVRIN_PLUGIN_PRELOAD}
      bash ${CMAKE_CURRENT_SOURCE_DIR}/plugin_claims.sh $<TARGET_FILE:tavrin_cli>
      "${TAVRIN_GST_PLUGIN_DIR}" "${TAVRIN_VLC_PLUGIN_DIR}")
  set_tests_properties(plugin_claims PROPERTIES LABELS "plugin" SKIP_RETURN_CODE 77 TIMEOUT 300)
  # The codec's YCbCr planes through both players.
  add_test(NAME plugin_ycbcr
    COMMAND env TAVRIN_PLUGIN_PRELOAD=${TAVRIN_PLUGIN_PRELOAD}
      bash ${CMAKE_CURRENT_SOURCE_DIR}/plugin_ycbcr.sh $<TARGET_FILE:tavrin_cli>
      "${TAVRIN_GST_PLUGIN_DIR}" "${TAVRIN_VLC_PLUGIN_DIR}")
  set_tests_properties(plugin_ycbcr PROPERTIES LABELS "plugin" SKIP_RETURN_CODE 77 TIMEOUT 600)
  if(TAVRIN_VLC_PLUGIN_DIR)
    add_test(NAME plugin_vlc
      COMMAND env TAVRIN_PLUGIN_PRELOAD=${TAVRIN_PLUGIN_PRELOAD}
        bash ${CMAKE_CURRENT_SOURCE_DIR}/plugin_vlc.sh $<TARGET_FILE:tavrin_cli> ${TAVRIN_VLC_PLUGIN_DIR})
    set_tests_properties(plugin_vlc PROPERTIES LABELS "plugin" SKIP_RETURN_CODE 77 TIMEOUT 900)
  endif()
endif()
