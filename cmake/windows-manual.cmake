# The Windows kit's manual, palvorn.html: palvorn.1 read as a Windows
# sysop needs it. NAME and SYNOPSIS, then what Windows needs first
# (packaging/windows/manual-first.man: the example host, drives, the task,
# the log), then palvorn.1's other sections with "On Windows" first among
# the notes and the Linux-only sections left out; the way names are found,
# told for Linux, comes last. Rendered with mandoc, CR LF line ends.
#   cmake -DMANUAL=palvorn.1 -DFIRST=manual-first.man -DMANDOC=mandoc
#         -DROFF=out.1 -DOUTPUT=palvorn.html -P windows-manual.cmake

cmake_minimum_required(VERSION 3.25)

# The sections kept, in the Windows order, and those left out: a section
# in neither list stops the build, so that a new one is placed on purpose.
set(kept "NAME" "SYNOPSIS" "@FIRST@" "DESCRIPTION" "FILES" "EXIT STATUS" "DIAGNOSTICS" "NOTES"
    "BUGS")
set(left_out "ENVIRONMENT" "EXAMPLES" "SEE ALSO")
set(notes_order "On Windows" "Sharing files with a running host" "How names are found")
set(notes_left_out "Running as root")

# Splits text at each line that begins with marker (".SH " or ".SS "):
# <prefix>_HEAD is what comes before the first, <prefix>_TITLES the titles
# in order, <prefix>_<n> the nth part, its own heading line included.
function(split_parts text marker prefix)
  string(LENGTH "${marker}" marker_length)
  set(titles "")
  set(rest "${text}")
  string(FIND "${rest}" "\n${marker}" at)
  if(at EQUAL -1)
    set(${prefix}_HEAD "${rest}" PARENT_SCOPE)
    set(${prefix}_TITLES "" PARENT_SCOPE)
    return()
  endif()
  math(EXPR at "${at} + 1")
  string(SUBSTRING "${rest}" 0 ${at} head)
  string(SUBSTRING "${rest}" ${at} -1 rest)
  set(${prefix}_HEAD "${head}" PARENT_SCOPE)
  set(n 0)
  while(NOT rest STREQUAL "")
    string(FIND "${rest}" "\n" line_end)
    math(EXPR title_length "${line_end} - ${marker_length}")
    string(SUBSTRING "${rest}" ${marker_length} ${title_length} title)
    string(REGEX REPLACE "^\"(.*)\"$" "\\1" title "${title}")
    list(APPEND titles "${title}")
    string(FIND "${rest}" "\n${marker}" next)
    if(next EQUAL -1)
      set(part "${rest}")
      set(rest "")
    else()
      math(EXPR next "${next} + 1")
      string(SUBSTRING "${rest}" 0 ${next} part)
      string(SUBSTRING "${rest}" ${next} -1 rest)
    endif()
    set(${prefix}_${n} "${part}" PARENT_SCOPE)
    math(EXPR n "${n} + 1")
  endwhile()
  set(${prefix}_TITLES "${titles}" PARENT_SCOPE)
endfunction()

file(READ "${MANUAL}" manual)
file(READ "${FIRST}" first)
split_parts("${manual}" ".SH " section)
foreach(title IN LISTS section_TITLES)
  if(NOT title IN_LIST kept AND NOT title IN_LIST left_out)
    message(FATAL_ERROR "${MANUAL}: section \"${title}\" is neither kept nor left out "
      "in the Windows manual: place it in ${CMAKE_CURRENT_LIST_FILE}")
  endif()
endforeach()

set(roff "${section_HEAD}")
foreach(title IN LISTS kept)
  if(title STREQUAL "@FIRST@")
    string(APPEND roff "${first}")
    continue()
  endif()
  list(FIND section_TITLES "${title}" n)
  if(n EQUAL -1)
    message(FATAL_ERROR "${MANUAL} has no section \"${title}\" for the Windows manual")
  endif()
  set(part "${section_${n}}")
  if(title STREQUAL "NOTES")
    split_parts("${part}" ".SS " note)
    set(part "${note_HEAD}")
    foreach(note IN LISTS notes_order)
      list(FIND note_TITLES "${note}" k)
      if(k EQUAL -1)
        message(FATAL_ERROR "${MANUAL} has no NOTES part \"${note}\" for the Windows manual")
      endif()
      string(APPEND part "${note_${k}}")
    endforeach()
    foreach(note IN LISTS note_TITLES)
      if(NOT note IN_LIST notes_order AND NOT note IN_LIST notes_left_out)
        message(FATAL_ERROR "${MANUAL}: NOTES part \"${note}\" is neither placed nor left "
          "out in the Windows manual: place it in ${CMAKE_CURRENT_LIST_FILE}")
      endif()
    endforeach()
  endif()
  string(APPEND roff "${part}")
endforeach()
file(WRITE "${ROFF}" "${roff}")

execute_process(COMMAND "${MANDOC}" -T html "${ROFF}" OUTPUT_VARIABLE html RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "mandoc could not render ${ROFF}")
endif()
string(REPLACE "\r\n" "\n" html "${html}")
string(REPLACE "\n" "\r\n" html "${html}")
file(WRITE "${OUTPUT}" "${html}")
