# Colours and brushes of the renderer.
target_sources(pexolt_platform_render PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Brush.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BrushValues.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Color.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Gradients.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImageBrush.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImageCache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SolidColorBrush.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TileBrush.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VisualBrush.cpp)
target_link_libraries(pexolt_platform_render PUBLIC pexolt_platform_imaging)
