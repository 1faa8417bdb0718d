# tessaron_view_window: the toolkit window that owns the OpenGL context and drives the view
# renderer (QOpenGLWidget on the windowing layer).
add_library(tessaron_view_window ${CMAKE_CURRENT_LIST_DIR}/COpenGLWnd.cpp)
target_include_directories(tessaron_view_window PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tessaron_view_window PUBLIC tessaron_view tessaron_widgets
    Qt6::OpenGLWidgets Qt6::OpenGL OpenGL::GL)
