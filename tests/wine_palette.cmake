# SPDX-License-Identifier: MIT
# An 8-bit AVI of the tavrin command read through AVIFile with the default format gives
# the driver's pixels in its colours. After wine_icm_<bits>, which builds in the same place.
if(TAVRIN_TOOLS AND EXISTS ${PROJECT_SOURCE_DIR}/tools/CMakeLists.txt)
  foreach(bits 32 64)
    add_test(NAME wine_palette_${bits}
      COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/wine-palette-test.sh --bits ${bits}
              --win-build ${PROJECT_BINARY_DIR}/win${bits} --work ${PROJECT_BINARY_DIR}/wine
              --tavrin $<TARGET_FILE:tavrin_cli>)
    set_tests_properties(wine_palette_${bits} PROPERTIES
      SKIP_RETURN_CODE 77 LABELS wine TIMEOUT 900 DEPENDS wine_icm_${bits})
  endforeach()
endif()
