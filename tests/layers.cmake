# SPDX-License-Identifier: MIT
# No include in src/ goes up a layer (driver -> codecs -> pixel, ui -> platform), and
# tools/ and plugins/ include only the host, the public headers and their own folders.
add_test(NAME source_layers COMMAND sh ${PROJECT_SOURCE_DIR}/scripts/check-layers.sh
  ${PROJECT_SOURCE_DIR}/src)
