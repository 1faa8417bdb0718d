# tessaron_view: the OpenGL drawing of the view (texture manager, view renderer, ray-cast image
# display). Needs only a current OpenGL context, no toolkit.
add_library(tessaron_view
    ${CMAKE_CURRENT_LIST_DIR}/CropOutline.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RayCastDisplay.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextureManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ViewRenderer.cpp
)
target_include_directories(tessaron_view PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tessaron_view PUBLIC tessaron_render tessaron_volume OpenGL::GL OpenGL::GLU)
