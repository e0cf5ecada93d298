# The files of assets/ compiled into the program as constants of zalveth::assets named after them
# (icon.png -> ICON_PNG), in name order. Named, not globbed: scripts that draw or generate an asset
# are not assets, nor is an editor's lock or backup file.
set(ZALVETH_ASSET_FILES
  assets/font_list.json
  assets/icon.png
  assets/instance.cfg.template
  assets/intermediary-patch.template
  assets/mmc-pack.template)
list(TRANSFORM ZALVETH_ASSET_FILES PREPEND ${CMAKE_SOURCE_DIR}/)
zalveth_embed(${CMAKE_BINARY_DIR}/generated/assets.cc zalveth::assets ${ZALVETH_ASSET_FILES})
list(APPEND ZALVETH_GENERATED_SOURCES ${CMAKE_BINARY_DIR}/generated/assets.cc)
