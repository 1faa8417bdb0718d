# GL drawing tests: a real Mesa context without a display (EGL surfaceless + pbuffer).
add_executable(tessaron_view_gl_tests
    ${CMAKE_CURRENT_LIST_DIR}/CropOutlineTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HeadlessGLContext.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RayCastDisplayTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TestVolume.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextureManagerTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ViewRendererTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WindowGLState.cpp
)
target_link_libraries(tessaron_view_gl_tests PRIVATE tessaron_view tessaron_phantom OpenGL::EGL
    OpenGL::GL GTest::gtest_main)
gtest_discover_tests(tessaron_view_gl_tests DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
    PROPERTIES LABELS gl)
