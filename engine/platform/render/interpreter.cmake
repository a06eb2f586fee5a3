# The page interpreter: the device over cairo, the page walk (one file per
# element), geometry, strokes, transforms, resources and opacity.
target_sources(pexolt_platform_render PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CairoDevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Canvas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Geometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GlyphMasks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GradientStrips.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GlyphsElement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Interpreter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NumberText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Opacity.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageRenderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PathElement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Resources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Stroke.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Transforms.cpp)
