# SPDX-License-Identifier: MIT
# Tests of the tavrin command: it runs on real files made by ffmpeg (good, truncated,
# damaged) and its AVIs are read back by ffprobe and ffmpeg. Each script skips (exit 77)
# when ffmpeg or ffprobe is missing.
if(TAVRIN_TOOLS)
  foreach(name errors roundtrip peers corners corners_bottom files carry truncation outputs mutations
    convert ycbcr)
    add_test(NAME cli_${name}
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cli_${name}.sh $<TARGET_FILE:tavrin_cli>)
    set_tests_properties(cli_${name} PROPERTIES LABELS "cli" SKIP_RETURN_CODE 77 TIMEOUT 600)
  endforeach()
  set_tests_properties(cli_peers PROPERTIES LABELS "cli;peer")
  # Files cut at random places, beside the fuzz targets.
  set_tests_properties(cli_mutations PROPERTIES LABELS "cli;fuzz")
  # Outputs written under hidden temporary names and renamed, as where the file system
  # has no unnamed files: the command runs with a preloaded library that refuses O_TMPFILE
  # (tavrin-renamed), through the file rules and the outputs' tests again.
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    add_library(tavrin_no_tmpfile MODULE no_tmpfile_preload.c)
    target_link_libraries(tavrin_no_tmpfile PRIVATE ${CMAKE_DL_LIBS})
    target_compile_options(tavrin_no_tmpfile PRIVATE ${TAVRIN_WARNINGS} -fno-sanitize=all)
    target_link_options(tavrin_no_tmpfile PRIVATE -fno-sanitize=all)
    set(renamed ${CMAKE_CURRENT_BINARY_DIR}/tavrin-renamed)
    file(GENERATE OUTPUT ${renamed}
      CONTENT "#!/bin/sh\nLD_PRELOAD=$<TARGET_FILE:tavrin_no_tmpfile> ASAN_OPTIONS=\${ASAN_OPTIONS:+\$ASAN_OPTIONS:}verify_asan_link_order=0 exec $<TARGET_FILE:tavrin_cli> \"\$@\"\n"
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    add_test(NAME cli_files_renamed COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cli_files.sh ${renamed})
    add_test(NAME cli_outputs_renamed
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cli_outputs.sh ${renamed} renamed)
    set_tests_properties(cli_files_renamed cli_outputs_renamed PROPERTIES LABELS "cli"
      SKIP_RETURN_CODE 77 TIMEOUT 600)
  endif()
endif()
