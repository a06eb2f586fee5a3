# Fonts and glyph runs of the renderer.
target_sources(pexolt_platform_render PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Fonts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GlyphIndices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GlyphRun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GlyphsMarkup.cpp
)
