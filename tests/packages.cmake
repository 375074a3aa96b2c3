# SPDX-License-Identifier: MIT
# What installs: the developer files in a temporary prefix, with the example built
# against them; and the Debian packages, installed on this machine, played and removed.
# A sanitizer build's library needs its runtime loaded first: the example is not built so.
if(NOT TAVRIN_SANITIZE)
add_test(NAME install_dev
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install_dev.sh ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
set_tests_properties(install_dev PROPERTIES LABELS "package" SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
