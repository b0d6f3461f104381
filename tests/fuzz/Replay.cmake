# Writes the seed corpus, then replays it and the stored inputs through the
# standalone driver. Arguments: SEEDS (the seed writer), REPLAY (the driver),
# CORPUS (a folder to write the seeds into), STORED (the folder of stored inputs).
file(REMOVE_RECURSE ${CORPUS})
execute_process(COMMAND ${SEEDS} ${CORPUS} RESULT_VARIABLE written)
if(NOT written EQUAL 0)
    message(FATAL_ERROR "writing the seed corpus failed: ${written}")
endif()
execute_process(COMMAND ${REPLAY} ${CORPUS} ${STORED} RESULT_VARIABLE replayed)
if(NOT replayed EQUAL 0)
    message(FATAL_ERROR "replay failed: ${replayed}")
endif()
