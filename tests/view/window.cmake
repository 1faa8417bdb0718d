# Tests of the OpenGL view window with real GL on an X display (label x11): ./test starts Xvfb
# and exports DISPLAY; without it the test fails and says so.
add_executable(tessaron_view_window_tests ${CMAKE_CURRENT_LIST_DIR}/tst_COpenGLWnd.cpp)
set_target_properties(tessaron_view_window_tests PROPERTIES AUTOMOC ON)
target_link_libraries(tessaron_view_window_tests PRIVATE tessaron_view_window tessaron_phantom
    Qt6::Test)
add_test(NAME view.COpenGLWnd COMMAND tessaron_view_window_tests)
set_tests_properties(view.COpenGLWnd PROPERTIES LABELS x11 ENVIRONMENT "QT_QPA_PLATFORM=xcb")
