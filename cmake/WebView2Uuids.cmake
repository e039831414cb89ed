# velkin_write_webview2_uuids(<WebView2.h> <output header>)
# The SDK names each interface's id only in MSVC's MIDL_INTERFACE("...") form, which GCC
# ignores; MinGW's __uuidof learns ids through __CRT_UUID_DECL. This writes one such line per
# interface of the SDK header.
function(velkin_write_webview2_uuids header output)
  file(READ ${header} text)
  string(REGEX MATCHALL "MIDL_INTERFACE\\(\"[0-9A-Fa-f-]+\"\\)[ \t\r\n]+[A-Za-z0-9_]+ :" found
         "${text}")
  set(lines "// Generated from WebView2.h by cmake/WebView2Uuids.cmake.\n#pragma once\n\n")
  foreach(item IN LISTS found)
    string(REGEX REPLACE
           ".*\"([0-9A-Fa-f]+)-([0-9A-Fa-f]+)-([0-9A-Fa-f]+)-([0-9A-Fa-f][0-9A-Fa-f])([0-9A-Fa-f][0-9A-Fa-f])-([0-9A-Fa-f]+)\".*[ \t\r\n]([A-Za-z0-9_]+) :"
           "\\7;\\1;\\2;\\3;\\4;\\5;\\6" parts "${item}")
    list(GET parts 0 name)
    list(GET parts 1 d1)
    list(GET parts 2 d2)
    list(GET parts 3 d3)
    list(GET parts 4 b1)
    list(GET parts 5 b2)
    list(GET parts 6 tail)
    string(REGEX MATCHALL "[0-9A-Fa-f][0-9A-Fa-f]" tail_bytes "${tail}")
    set(bytes "0x${b1}, 0x${b2}")
    foreach(b IN LISTS tail_bytes)
      string(APPEND bytes ", 0x${b}")
    endforeach()
    string(APPEND lines "__CRT_UUID_DECL(${name}, 0x${d1}, 0x${d2}, 0x${d3}, ${bytes})\n")
  endforeach()
  file(WRITE ${output}.tmp "${lines}")
  file(COPY_FILE ${output}.tmp ${output} ONLY_IF_DIFFERENT)
endfunction()
