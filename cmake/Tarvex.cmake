# Helpers that keep every subsystem, test and benchmark built the same way.

# tarvex_refresh_autogen(<target> <sources>)
# moc must see headers that appear after the first build, but Ninja reruns the
# autogen step only for headers it already knows: a changed file list drops its stamp.
function(tarvex_refresh_autogen target sources)
    string(JOIN "\n" source_list ${sources})
    set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
    set(previous_list "")
    if(EXISTS ${list_file})
        file(READ ${list_file} previous_list)
    endif()
    if(NOT previous_list STREQUAL source_list)
        file(WRITE ${list_file} "${source_list}")
        file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
    endif()
endfunction()

# tarvex_add_library(<sub> [DEPS <targets>...])
# A static library tarvex_<sub> from every source below src/<sub>/.
function(tarvex_add_library sub)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    if(NOT sources)
        # A subsystem whose code has not landed yet still links as an empty library.
        set(sources ${CMAKE_CURRENT_BINARY_DIR}/empty.cpp)
        file(WRITE ${sources} "")
    endif()
    add_library(tarvex_${sub} STATIC ${sources})
    tarvex_refresh_autogen(tarvex_${sub} "${sources}")
    target_include_directories(tarvex_${sub} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(tarvex_${sub} PUBLIC ${ARG_DEPS})
endfunction()

# tarvex_add_tests(<sub> [LIBS <targets>...] [TIMEOUT <seconds>])
# One Qt Test executable per tests/<sub>/tst_<topic>.cpp, registered with CTest
# as <sub>/<topic> and run headless.
# The time limit only guards against a hang: a loaded machine runs a long test for minutes.
function(tarvex_add_tests sub)
    cmake_parse_arguments(ARG "" "TIMEOUT" "LIBS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 600)
    endif()
    # A build with the sanitizers runs several times slower: its hang guard is longer.
    if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
        math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 4")
    endif()
    math(EXPR function_ms "${ARG_TIMEOUT} * 1000")
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
    foreach(src ${tests})
        get_filename_component(topic ${src} NAME_WE)
        string(REGEX REPLACE "^tst_" "" topic ${topic})
        set(exe tst_${sub}_${topic})
        add_executable(${exe} ${src})
        target_link_libraries(${exe} PRIVATE ${ARG_LIBS} tarvex_testsupport Qt6::Test)
        target_compile_definitions(${exe} PRIVATE
            TARVEX_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
            TARVEX_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
        add_test(NAME ${sub}/${topic} COMMAND ${exe})
        set_tests_properties(${sub}/${topic} PROPERTIES
            TIMEOUT ${ARG_TIMEOUT}
            # Qt's own limit per test function (5 minutes) would end a long one first.
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=qt.qpa.*=false;QTEST_FUNCTION_TIMEOUT=${function_ms}")
    endforeach()
endfunction()
