# Configures this folder on its own with clang, builds the libFuzzer target and
# runs it briefly (a fixed seed, so every run does the same) over the seed corpus
# and the stored inputs, then does the same for the server and connection
# targets. Arguments: CLANGXX, SOURCE, BUILD, Qt6_DIR, STORED, STORED_SERVER, STORED_CONNECTION.
if(NOT EXISTS ${BUILD}/build.ninja)
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -G Ninja
                            -DCMAKE_CXX_COMPILER=${CLANGXX} -DCMAKE_BUILD_TYPE=Release
                            -DQt6_DIR=${Qt6_DIR}
                    RESULT_VARIABLE configured)
    if(NOT configured EQUAL 0)
        file(REMOVE ${BUILD}/build.ninja)
        message(FATAL_ERROR "configuring the fuzz targets with clang failed")
    endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} RESULT_VARIABLE built)
if(NOT built EQUAL 0)
    message(FATAL_ERROR "the libFuzzer target does not build with clang")
endif()

file(REMOVE_RECURSE ${BUILD}/seeds ${BUILD}/finds)
file(MAKE_DIRECTORY ${BUILD}/finds)
execute_process(COMMAND ${BUILD}/fuzz_edf_seeds ${BUILD}/seeds RESULT_VARIABLE written)
if(NOT written EQUAL 0)
    message(FATAL_ERROR "writing the seed corpus failed")
endif()
execute_process(COMMAND ${BUILD}/fuzz_edf -runs=3000 -seed=1 -max_len=65536
                        -artifact_prefix=${BUILD}/finds/ ${BUILD}/finds ${BUILD}/seeds ${STORED}
                RESULT_VARIABLE fuzzed)
if(NOT fuzzed EQUAL 0)
    message(FATAL_ERROR "the libFuzzer target failed; the input is in ${BUILD}/finds")
endif()

file(REMOVE_RECURSE ${BUILD}/server-seeds ${BUILD}/server-finds)
file(MAKE_DIRECTORY ${BUILD}/server-finds)
execute_process(COMMAND ${BUILD}/fuzz_server_seeds ${BUILD}/server-seeds RESULT_VARIABLE written)
if(NOT written EQUAL 0)
    message(FATAL_ERROR "writing the server seed corpus failed")
endif()
execute_process(COMMAND ${BUILD}/fuzz_server -runs=20000 -seed=1 -max_len=131072
                        -artifact_prefix=${BUILD}/server-finds/ ${BUILD}/server-finds
                        ${BUILD}/server-seeds ${STORED_SERVER}
                RESULT_VARIABLE fuzzed)
if(NOT fuzzed EQUAL 0)
    message(FATAL_ERROR "the server libFuzzer target failed; the input is in ${BUILD}/server-finds")
endif()

file(REMOVE_RECURSE ${BUILD}/connection-seeds ${BUILD}/connection-finds)
file(MAKE_DIRECTORY ${BUILD}/connection-finds)
execute_process(COMMAND ${BUILD}/fuzz_connection_seeds ${BUILD}/connection-seeds
                RESULT_VARIABLE written)
if(NOT written EQUAL 0)
    message(FATAL_ERROR "writing the connection seed corpus failed")
endif()
execute_process(COMMAND ${BUILD}/fuzz_connection -runs=5000 -seed=1 -max_len=16384
                        -artifact_prefix=${BUILD}/connection-finds/ ${BUILD}/connection-finds
                        ${BUILD}/connection-seeds ${STORED_CONNECTION}
                RESULT_VARIABLE fuzzed)
if(NOT fuzzed EQUAL 0)
    message(FATAL_ERROR "the connection libFuzzer target failed; the input is in ${BUILD}/connection-finds")
endif()
