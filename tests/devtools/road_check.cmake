# The checks of the main road, after the program played it (run_script.cmake
# includes this with DIR and the report): the model dumped before it was
# saved and after it was opened again is the same, and is the model drawn;
# the picture printed before and after is the same; the PDF has the pages of
# the drawing and its text holds the names, as the integrity report and the
# export do.

# The dump of one title: the lines from "== <title>" to "== end".
function(road_dump title out)
  string(FIND "${report}" "== ${title} \n" begin)
  if(begin EQUAL -1)
    message(FATAL_ERROR "the report has no dump \"${title}\":\n${report}")
  endif()
  string(SUBSTRING "${report}" ${begin} -1 rest)
  string(FIND "${rest}" "== end" end)
  string(SUBSTRING "${rest}" 0 ${end} dump)
  string(REPLACE "== ${title} \n" "" dump "${dump}")
  set(${out} "${dump}" PARENT_SCOPE)
endfunction()

road_dump(before before)
road_dump(after after)
if(NOT before STREQUAL after)
  message(FATAL_ERROR "the model opened again differs:\n${before}\n---\n${after}")
endif()
foreach(line "object Customer \n" "object Order \n" "object Places \n" "arc Arc-1 Customer Places 1 1 \n"
             "arc Arc-2 Order Places 0 N \n" "Customer's arc 1,1 \n")
  string(FIND "${report}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the report lacks \"${line}\":\n${report}")
  endif()
endforeach()

# The files of an extension that the road left: exactly count of them.
function(road_files extension count out)
  file(GLOB found ${DIR}/*.${extension})
  list(LENGTH found n)
  if(NOT n EQUAL count)
    message(FATAL_ERROR "${n} files .${extension} printed, expected ${count}: ${found}")
  endif()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The picture printed before saving and the one after opening.
road_files(png 2 pictures)
list(GET pictures 0 first)
list(GET pictures 1 second)
file(SHA256 ${first} a)
file(SHA256 ${second} b)
if(NOT a STREQUAL b)
  message(FATAL_ERROR "the diagram opened again prints otherwise:\n${first}\n${second}")
endif()

road_files(pdf 1 documents)
string(REGEX MATCH "pages ([0-9]+) ([0-9]+) \n" pages "${report}")
if(NOT pages)
  message(FATAL_ERROR "the report does not give the drawing's pages:\n${report}")
endif()
math(EXPR wanted "${CMAKE_MATCH_1} * ${CMAKE_MATCH_2}")
find_program(PDFINFO pdfinfo)
find_program(PDFTOTEXT pdftotext)
if(NOT PDFINFO OR NOT PDFTOTEXT)
  message(FATAL_ERROR "pdfinfo and pdftotext (poppler-utils) are needed to read the printed PDF")
endif()
execute_process(COMMAND ${PDFINFO} ${documents} OUTPUT_VARIABLE info RESULT_VARIABLE rc)
string(REGEX MATCH "Pages: +([0-9]+)" found "${info}")
if(NOT rc EQUAL 0 OR NOT CMAKE_MATCH_1 EQUAL wanted)
  message(FATAL_ERROR "the PDF has ${CMAKE_MATCH_1} pages, the drawing ${wanted}:\n${info}")
endif()
execute_process(COMMAND ${PDFTOTEXT} ${documents} - OUTPUT_VARIABLE words RESULT_VARIABLE rc)
foreach(name Customer Order Places)
  string(FIND "${words}" "${name}" at)
  if(NOT rc EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "the PDF's text lacks ${name}:\n${words}")
  endif()
endforeach()

# A text file the road wrote holds each of the texts.
function(road_holds file)
  file(READ ${DIR}/${file} text)
  foreach(wanted ${ARGN})
    string(FIND "${text}" "${wanted}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${file} lacks ${wanted}:\n${text}")
    endif()
  endforeach()
endfunction()
road_holds(verify.txt "ENTITY ANALYSIS" "RELATIONSHIP ANALYSIS" Customer Order)
road_holds(export.txt Customer Order Places Arc-1 Arc-2)
