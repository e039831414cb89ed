# Runs the asset packer on small folders made here: a failure names the file at fault, and keys
# that need escaping come out as valid C++ string literals. -DPACKER=<exe> -DWORK=<scratch dir>
file(REMOVE_RECURSE ${WORK})

# A dangling link is no regular file: the packer must refuse it and say which one.
file(MAKE_DIRECTORY ${WORK}/bad/sub)
file(WRITE ${WORK}/bad/ok.txt "fine")
file(CREATE_LINK ${WORK}/nowhere ${WORK}/bad/sub/dangling SYMBOLIC)
execute_process(COMMAND ${PACKER} ${WORK}/bad ${WORK}/bad.cpp RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "sub/dangling")
  message(FATAL_ERROR "expected a failure naming sub/dangling, got rc=${rc}: ${err}")
endif()
if(EXISTS ${WORK}/bad.cpp)
  message(FATAL_ERROR "a failed run left an output file behind")
endif()

execute_process(COMMAND ${PACKER} ${WORK}/missing ${WORK}/missing.cpp RESULT_VARIABLE rc
                ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "missing: not a folder")
  message(FATAL_ERROR "expected a failure naming the missing folder, got rc=${rc}: ${err}")
endif()

# Quotes and backslashes are escaped; keys are sorted bytewise (upper case first).
file(MAKE_DIRECTORY "${WORK}/good/b")
file(WRITE "${WORK}/good/b/say \"hi\".txt" "1")
file(WRITE "${WORK}/good/a\\b.txt" "2")
file(WRITE "${WORK}/good/B.txt" "3")
execute_process(COMMAND ${PACKER} ${WORK}/good ${WORK}/good.cpp RESULT_VARIABLE rc
                ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "packing failed: ${err}")
endif()
file(READ ${WORK}/good.cpp out)
string(FIND "${out}" "{\"/B.txt\"" p1)
string(FIND "${out}" "{\"/a\\\\b.txt\"" p2)
string(FIND "${out}" "{\"/b/say \\\"hi\\\".txt\"" p3)
if(p1 LESS 0 OR p2 LESS 0 OR p3 LESS 0 OR NOT (p1 LESS p2 AND p2 LESS p3))
  message(FATAL_ERROR "keys missing, badly escaped or unsorted (${p1} ${p2} ${p3}):\n${out}")
endif()
