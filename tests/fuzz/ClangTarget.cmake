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

# Writes the seeds of one target into ${BUILD}/<prefix>seeds and fuzzes it over them
# and the stored inputs; what fails is kept in ${BUILD}/<prefix>finds.
function(fuzz_briefly target prefix runs max_len stored)
    set(seeds ${BUILD}/${prefix}seeds)
    set(finds ${BUILD}/${prefix}finds)
    file(REMOVE_RECURSE ${seeds} ${finds})
    file(MAKE_DIRECTORY ${finds})
    execute_process(COMMAND ${BUILD}/${target}_seeds ${seeds} RESULT_VARIABLE written)
    if(NOT written EQUAL 0)
        message(FATAL_ERROR "writing the seed corpus of ${target} failed")
    endif()
    execute_process(COMMAND ${BUILD}/${target} -runs=${runs} -seed=1 -max_len=${max_len}
                            -artifact_prefix=${finds}/ ${finds} ${seeds} ${stored}
                    RESULT_VARIABLE fuzzed)
    if(NOT fuzzed EQUAL 0)
        message(FATAL_ERROR "the libFuzzer target ${target} failed; the input is in ${finds}")
    endif()
endfunction()

fuzz_briefly(fuzz_edf "" 3000 65536 ${STORED})
fuzz_briefly(fuzz_server server- 20000 131072 ${STORED_SERVER})
fuzz_briefly(fuzz_connection connection- 5000 16384 ${STORED_CONNECTION})
