# cmake -DINPUT=FILE -DOUTPUT=FILE.gz -P Gzip.cmake: compresses as Debian wants it (gzip -9n: no
# name and no time stamp inside, so the same input always gives the same bytes).
execute_process(COMMAND gzip -9nc ${INPUT} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    file(REMOVE ${OUTPUT})
    message(FATAL_ERROR "gzip ${INPUT} failed: ${result}")
endif()
