# cmake -DNM=... -DLIBRARY=... -P CheckExports.cmake: libdvk exports the DVK functions and the one
# C++ entry of DirectQuery.h that vlq and DVKDemo use, nothing else.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(exported "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  list(APPEND exported ${name})
endforeach()
list(SORT exported)
set(expected DVKConnect DVKDescribeConnection DVKDisConnect DVKExecuteXML DVKFreeVariant DVKGetQueryData
    DVKLastErrorCode DVKLastErrorKind DVKLastErrorMessage DVKLastRequestId
    _ZN3dvk6direct20getQueryDataInPiecesB5cxx11EiPKcS2_S2_RKSt8functionIFvSt17basic_string_viewIcSt11char_traitsIcEEEE)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "libdvk exports [${exported}], expected [${expected}]")
endif()
