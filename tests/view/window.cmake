# Tests of the OpenGL view window with real GL on an X display (label x11): the display ./test
# starts, or, when DISPLAY is not set, an Xvfb that the CTest fixture x11_display starts itself.
set(TESSARON_X11_STATE ${PROJECT_BINARY_DIR}/x11-display)
set(TESSARON_X11_RUN ${CMAKE_CURRENT_LIST_DIR}/with-display.sh ${TESSARON_X11_STATE}
    CACHE INTERNAL "Runs a test command on the X display of the x11_display fixture")
add_test(NAME x11.StartDisplay COMMAND ${CMAKE_CURRENT_LIST_DIR}/xvfb-fixture.sh start
    ${TESSARON_X11_STATE})
add_test(NAME x11.StopDisplay COMMAND ${CMAKE_CURRENT_LIST_DIR}/xvfb-fixture.sh stop
    ${TESSARON_X11_STATE})
set_tests_properties(x11.StartDisplay PROPERTIES FIXTURES_SETUP x11_display LABELS x11)
set_tests_properties(x11.StopDisplay PROPERTIES FIXTURES_CLEANUP x11_display LABELS x11)

add_executable(tessaron_view_window_tests ${CMAKE_CURRENT_LIST_DIR}/tst_COpenGLWnd.cpp)
set_target_properties(tessaron_view_window_tests PROPERTIES AUTOMOC ON)
target_link_libraries(tessaron_view_window_tests PRIVATE tessaron_view_window tessaron_phantom
    Qt6::Test)
add_test(NAME view.COpenGLWnd COMMAND ${TESSARON_X11_RUN} $<TARGET_FILE:tessaron_view_window_tests>)
set_tests_properties(view.COpenGLWnd PROPERTIES LABELS x11 ENVIRONMENT "QT_QPA_PLATFORM=xcb"
    FIXTURES_REQUIRED x11_display RESOURCE_LOCK x11_input_focus)
