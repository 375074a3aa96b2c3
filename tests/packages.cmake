# SPDX-License-Identifier: MIT
# What installs: the developer files in a temporary prefix, with the example built
# against them; and the Debian packages, installed on this machine, played and removed.
# A sanitizer build's library needs its runtime loaded first: the example is not built so.
if(NOT TAVRIN_SANITIZE)
add_test(NAME install_dev
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install_dev.sh ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
set_tests_properties(install_dev PROPERTIES LABELS "package" SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()

# Installs the Debian packages on this machine and removes them again: root only (CI),
# alone (the installed plugins would be seen by the other plugin tests), not under the
# sanitizers (it builds its own Release tree).
if(NOT TAVRIN_SANITIZE AND TAVRIN_TOOLS)
  add_test(NAME package_debian
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package_debian.sh ${PROJECT_SOURCE_DIR}
      ${PROJECT_BINARY_DIR}/debian-package)
  set_tests_properties(package_debian PROPERTIES LABELS "package" SKIP_RETURN_CODE 77
    TIMEOUT 900 RUN_SERIAL TRUE)
endif()
