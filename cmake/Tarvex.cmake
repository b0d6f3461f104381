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

# Registers <name> with the properties every test entry shares: the hang guard <timeout>
# (longer under the sanitizers, which run several times slower), a headless platform, and
# Qt's own limit per test function, which would otherwise end a long one first.
function(tarvex_set_test_properties name timeout)
    if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
        math(EXPR timeout "${timeout} * 4")
    endif()
    math(EXPR function_ms "${timeout} * 1000")
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${timeout}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=qt.qpa.*=false;QTEST_FUNCTION_TIMEOUT=${function_ms}")
endfunction()

# tarvex_test_shows_video(<name>...)
# Test entries that show video in a view. Without hardware rendering, Qt's video window draws
# through a backing store that it never frees: under the sanitizers, the leak checker is told
# of that allocation by the function of Qt's that makes it, and reports every other one. Qt's
# libraries keep no frame pointers, so the allocation's stack is found by the slower full
# unwinding, in these entries only.
function(tarvex_test_shows_video)
    if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
        return()
    endif()
    foreach(name ${ARGN})
        set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
            "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/videowindow.supp:fast_unwind_on_malloc=0")
    endforeach()
endfunction()

# tarvex_add_tests(<sub> [LIBS <targets>...] [TIMEOUT <seconds>] [IN_PARTS <topics>...])
# One Qt Test executable per tests/<sub>/tst_<topic>.cpp, registered with CTest
# as <sub>/<topic> and run headless.
# The time limit only guards against a hang: a loaded machine runs a long test for minutes.
# A topic named in IN_PARTS is built here but registered by tarvex_add_test_parts, as
# several short entries that run beside each other.
function(tarvex_add_tests sub)
    cmake_parse_arguments(ARG "" "TIMEOUT" "LIBS;IN_PARTS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 600)
    endif()
    set_property(DIRECTORY PROPERTY TARVEX_TEST_TIMEOUT ${ARG_TIMEOUT})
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
        if(topic IN_LIST ARG_IN_PARTS)
            # A program left out here and never split would silently run nowhere.
            # (A deferred call reads its arguments when it runs: they are written in now.)
            cmake_language(EVAL CODE
                "cmake_language(DEFER CALL tarvex_require_test_parts [[${sub}]] [[${topic}]])")
            continue()
        endif()
        add_test(NAME ${sub}/${topic} COMMAND ${exe})
        tarvex_set_test_properties(${sub}/${topic} ${ARG_TIMEOUT})
    endforeach()
endfunction()

# tarvex_add_test_parts(<sub> <topic> PART <name> <selector>... [PART <name> <selector>...]...)
# Registers the program tst_<sub>_<topic> as one entry <sub>/<topic>/<name> per part, each
# running the test functions (or rows, as "function:data tag") its selectors name. The
# entry <sub>/<topic>/everyrow fails unless every row of the program is run by exactly one
# part, so a function or row added later cannot be left out.
# The part name "everyrow" is that check's own.
function(tarvex_add_test_parts sub topic)
    set(exe tst_${sub}_${topic})
    get_property(timeout DIRECTORY PROPERTY TARVEX_TEST_TIMEOUT)
    set(part "")
    set(all "")
    set(args ${ARGN} PART)
    set(expect_name FALSE)
    foreach(arg IN LISTS args)
        if(expect_name)
            if(arg STREQUAL "everyrow")
                message(FATAL_ERROR "${sub}/${topic}: the part name everyrow is the check's own")
            endif()
            set(part ${arg})
            set(selectors "")
            set(expect_name FALSE)
        elseif(arg STREQUAL "PART")
            if(NOT part STREQUAL "")
                list(LENGTH selectors count)
                if(count EQUAL 0)
                    message(FATAL_ERROR "${sub}/${topic}/${part} names no test function")
                endif()
                add_test(NAME ${sub}/${topic}/${part} COMMAND ${exe} ${selectors})
                tarvex_set_test_properties(${sub}/${topic}/${part} ${timeout})
            endif()
            set(expect_name TRUE)
        else()
            if(part STREQUAL "")
                message(FATAL_ERROR "${sub}/${topic}: a selector before the first PART")
            endif()
            list(APPEND selectors "${arg}")
            string(APPEND all "${arg}\n")
        endif()
    endforeach()
    set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_parts.txt)
    file(WRITE ${list_file} "${all}")
    add_test(NAME ${sub}/${topic}/everyrow
        COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${exe}> -DSELECTORS=${list_file}
            -P ${PROJECT_SOURCE_DIR}/cmake/TarvexTestParts.cmake)
    tarvex_set_test_properties(${sub}/${topic}/everyrow ${timeout})
    set_property(GLOBAL APPEND PROPERTY TARVEX_SPLIT_TESTS ${sub}/${topic})
endfunction()

function(tarvex_require_test_parts sub topic)
    get_property(split GLOBAL PROPERTY TARVEX_SPLIT_TESTS)
    if(NOT "${sub}/${topic}" IN_LIST split)
        message(FATAL_ERROR "tst_${sub}_${topic} is to be run in parts, but "
            "tarvex_add_test_parts names none")
    endif()
endfunction()
