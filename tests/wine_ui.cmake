# SPDX-License-Identifier: MIT
# The library's windows and its installation, tested for real under Wine with a
# virtual display: scripts/wine-ui-test.sh cross-builds the DLLs and the GUI test
# program itself. Skipped (77) where wine, xvfb-run or the MinGW-w64 tools are missing.
# The three share one Wine prefix, so they run one at a time.
foreach(mode ui32 ui64 install install32)
  add_test(NAME wine_${mode}
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/wine-ui-test.sh ${mode} ${PROJECT_BINARY_DIR})
  set_tests_properties(wine_${mode} PROPERTIES
    SKIP_RETURN_CODE 77 LABELS wine RESOURCE_LOCK tavrin_wine_ui_prefix TIMEOUT 900)
endforeach()
