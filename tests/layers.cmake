# SPDX-License-Identifier: MIT
# No include in src/ goes up a layer (driver -> codecs -> pixel, ui -> platform), and every
# other folder (host/, tools/, plugins/, tests/, bench/, fuzz/, examples/, win/) includes
# only what docs/architecture.md allows it.
add_test(NAME source_layers COMMAND sh ${PROJECT_SOURCE_DIR}/scripts/check-layers.sh
  ${PROJECT_SOURCE_DIR}/src)
