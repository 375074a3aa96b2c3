# Tests of the tavrin command: it runs on real files made by ffmpeg (good, truncated,
# damaged) and its AVIs are read back by ffprobe and ffmpeg. Each script skips (exit 77)
# when ffmpeg or ffprobe is missing.
if(TAVRIN_TOOLS)
  foreach(name errors roundtrip peers corners files carry ycbcr)
    add_test(NAME cli_${name}
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cli_${name}.sh $<TARGET_FILE:tavrin_cli>)
    set_tests_properties(cli_${name} PROPERTIES LABELS "cli" SKIP_RETURN_CODE 77 TIMEOUT 600)
  endforeach()
  set_tests_properties(cli_peers PROPERTIES LABELS "cli;peer")
endif()
