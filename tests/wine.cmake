# SPDX-License-Identifier: MIT
# The driver DLLs under Wine's own video compression manager: scripts/wine-test.sh
# cross-builds them with the Windows test program, and compares what the manager gets
# from them with the bytes this native build's golden program writes.
add_executable(tavrin_golden ${PROJECT_SOURCE_DIR}/win/golden_native.cpp)
target_link_libraries(tavrin_golden PRIVATE tavrin_host tavrin_core)
target_include_directories(tavrin_golden PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src)
target_compile_options(tavrin_golden PRIVATE ${TAVRIN_WARNINGS})

# The tavrin command, when this build makes it, decodes the AVI the Windows side writes.
set(TAVRIN_WINE_CLI)
if(TAVRIN_TOOLS AND EXISTS ${PROJECT_SOURCE_DIR}/tools/CMakeLists.txt)
  set(TAVRIN_WINE_CLI --tavrin $<TARGET_FILE:tavrin_cli>)
endif()

foreach(bits 32 64)
  add_test(NAME wine_icm_${bits}
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/wine-test.sh --bits ${bits}
            --win${bits}-build ${PROJECT_BINARY_DIR}/win${bits}
            --work ${PROJECT_BINARY_DIR}/wine
            --golden $<TARGET_FILE:tavrin_golden> ${TAVRIN_WINE_CLI})
  set_tests_properties(wine_icm_${bits} PROPERTIES
    SKIP_RETURN_CODE 77 LABELS wine TIMEOUT 1200)
endforeach()
