# Every file in assets/ is compiled into the program as a constant of zalveth::assets named after
# it (icon.png -> ICON_PNG). Scripts that draw or generate an asset are not assets themselves.
file(GLOB ZALVETH_ASSET_FILES LIST_DIRECTORIES false CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/*)
list(FILTER ZALVETH_ASSET_FILES EXCLUDE REGEX "\\.(py|sh)$")
list(SORT ZALVETH_ASSET_FILES)
zalveth_embed(${CMAKE_BINARY_DIR}/generated/assets.cc zalveth::assets ${ZALVETH_ASSET_FILES})
list(APPEND ZALVETH_GENERATED_SOURCES ${CMAKE_BINARY_DIR}/generated/assets.cc)
