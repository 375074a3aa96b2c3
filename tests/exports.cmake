# SPDX-License-Identifier: MIT
# The shared library exports exactly one symbol, DriverProc.
add_test(NAME driver_exports_only_driverproc
  COMMAND sh -c "out=$(nm -D --defined-only $<TARGET_FILE:tavrin> | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | grep -v '^_' | sort -u); echo \"$out\"; test \"$out\" = DriverProc")
