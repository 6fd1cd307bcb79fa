# Runs one end-to-end script through the real bank-server and module:
#   cmake -DSERVER=... -DMODULE=... -DSCRIPT=NAME.bank -DWORK=dir [-DEMULATOR=...] -P run_script.cmake
#
# NAME.bank holds console commands. Lines starting with "#!" steer the run
# (bank-server itself skips them as comments):
#   #! restart   ends this run; the next one starts on the same data directory
#   #! exit N    the exit status this run must end with (default 0)
#   #! stdin     this run reads its commands from standard input, not --script
#   #! beside    this run finds the module beside bank-server (no --module)
# NAME.out is the expected standard output of all runs together; NAME.err,
# when present, the expected standard error; NAME.tsv, when present, the data
# file after the last run, each of its lines ending in CRLF on disk; NAME.rejected,
# when present, the rejected-lines file after the last run. Carriage returns are ignored, so
# the comparison also holds for a Windows build under an emulator; with
# -DWINDOWS_PATHS=ON (a Windows build) backslashes also compare as slashes, so
# "data\mirt_bank.tsv" in a console line reads as "data/mirt_bank.tsv". Files in
# NAME.data/ are copied into the fresh data directory before the first run.

foreach(var SERVER MODULE SCRIPT WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_script.cmake: ${var} not given")
  endif()
endforeach()

get_filename_component(script_dir ${SCRIPT} DIRECTORY)
get_filename_component(name ${SCRIPT} NAME_WE)
set(expected_out_file ${script_dir}/${name}.out)
set(expected_err_file ${script_dir}/${name}.err)
set(expected_tsv_file ${script_dir}/${name}.tsv)
set(expected_rejected_file ${script_dir}/${name}.rejected)
set(fixture_dir ${script_dir}/${name}.data)

# A fresh working directory; bank-server makes its default "data" inside.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
if(IS_DIRECTORY ${fixture_dir})
  file(MAKE_DIRECTORY ${WORK}/data)
  file(GLOB fixtures ${fixture_dir}/*)
  file(COPY ${fixtures} DESTINATION ${WORK}/data)
endif()

# Walked with string(FIND) rather than as a CMake list: script text may hold
# ';' and '[' that lists would split or join.
file(READ ${SCRIPT} script_text)
string(LENGTH "${script_text}" script_length)

set(runs 0)
set(run_text "")
set(run_exit 0)
set(run_stdin OFF)
set(run_beside OFF)
set(all_out "")
set(all_err "")
set(failures "")

macro(finish_run)
  math(EXPR runs "${runs} + 1")
  set(module_args --module "${MODULE}")
  if(run_beside)
    set(module_args "")
  endif()
  set(segment ${WORK}/run${runs}.bank)
  file(WRITE ${segment} "${run_text}")
  if(run_stdin)
    execute_process(
      COMMAND ${EMULATOR} "${SERVER}" ${module_args}
      WORKING_DIRECTORY ${WORK}
      INPUT_FILE ${segment}
      OUTPUT_VARIABLE out
      ERROR_VARIABLE err
      RESULT_VARIABLE status)
  else()
    execute_process(
      COMMAND ${EMULATOR} "${SERVER}" ${module_args} --script "${segment}"
      WORKING_DIRECTORY ${WORK}
      OUTPUT_VARIABLE out
      ERROR_VARIABLE err
      RESULT_VARIABLE status)
  endif()
  string(APPEND all_out "${out}")
  string(APPEND all_err "${err}")
  if(NOT "${status}" STREQUAL "${run_exit}")
    string(APPEND failures "run ${runs}: exit status ${status}, expected ${run_exit}\n")
  endif()
  set(run_text "")
  set(run_exit 0)
  set(run_stdin OFF)
  set(run_beside OFF)
endmacro()

set(position 0)
set(line_number 0)
while(position LESS script_length)
  string(SUBSTRING "${script_text}" ${position} -1 rest)
  string(FIND "${rest}" "\n" line_end)
  if(line_end EQUAL -1)
    set(line "${rest}")
    set(line_feed "")
    set(position ${script_length})
  else()
    string(SUBSTRING "${rest}" 0 ${line_end} line)
    set(line_feed "\n")
    math(EXPR position "${position} + ${line_end} + 1")
  endif()
  math(EXPR line_number "${line_number} + 1")
  if(line MATCHES "^#![ \t]*restart")
    finish_run()
    # Blank lines stand in for the earlier runs' lines, so bank-server's
    # error messages name the line of NAME.bank.
    string(REPEAT "\n" ${line_number} run_text)
    continue()
  elseif(line MATCHES "^#![ \t]*exit[ \t]+([0-9]+)")
    set(run_exit ${CMAKE_MATCH_1})
  elseif(line MATCHES "^#![ \t]*stdin")
    set(run_stdin ON)
  elseif(line MATCHES "^#![ \t]*beside")
    set(run_beside ON)
  endif()
  string(APPEND run_text "${line}${line_feed}")
endwhile()
finish_run()

function(compare what actual expected_file)
  if(NOT EXISTS ${expected_file})
    return()
  endif()
  file(READ ${expected_file} expected)
  string(REPLACE "\r" "" expected "${expected}")
  string(REPLACE "\r" "" actual "${actual}")
  if(WINDOWS_PATHS)
    string(REPLACE "\\" "/" expected "${expected}")
    string(REPLACE "\\" "/" actual "${actual}")
  endif()
  # A data directory's identity is random: its short form reads as ########.
  string(REGEX REPLACE "identity [0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]"
         "identity ########" actual "${actual}")
  string(REGEX REPLACE "made [0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]"
         "made ########" actual "${actual}")
  if(NOT "${actual}" STREQUAL "${expected}")
    file(WRITE ${WORK}/actual.${what} "${actual}")
    set(failures "${failures}${what} differs from ${expected_file}\n--- expected\n${expected}--- actual (${WORK}/actual.${what})\n${actual}---\n" PARENT_SCOPE)
  endif()
endfunction()

if(NOT EXISTS ${expected_out_file})
  string(APPEND failures "missing ${expected_out_file}\n")
endif()
compare(out "${all_out}" ${expected_out_file})
compare(err "${all_err}" ${expected_err_file})
if(EXISTS ${expected_tsv_file})
  set(data_file ${WORK}/data/mirt_bank.tsv)
  if(NOT EXISTS ${data_file})
    string(APPEND failures "no data file ${data_file}\n")
  else()
    file(READ ${data_file} data_text)
    # Every line feed must be part of a CRLF. Checked on the bytes in hex:
    # file(READ) as text does not keep every carriage return.
    file(READ ${data_file} data_hex HEX)
    string(REGEX REPLACE "(..)" " \\1" data_bytes "${data_hex}")
    string(REPLACE " 0d 0a" "" without_line_ends "${data_bytes}")
    string(FIND "${without_line_ends}" " 0a" stray_line_feed)
    if(NOT stray_line_feed EQUAL -1)
      string(APPEND failures "${data_file}: a line does not end in CRLF\n")
    endif()
    compare(tsv "${data_text}" ${expected_tsv_file})
  endif()
endif()

if(EXISTS ${expected_rejected_file})
  set(rejected_file ${WORK}/data/mirt_bank.rejected)
  if(NOT EXISTS ${rejected_file})
    string(APPEND failures "no rejected-lines file ${rejected_file}\n")
  else()
    file(READ ${rejected_file} rejected_text)
    compare(rejected "${rejected_text}" ${expected_rejected_file})
  endif()
endif()

if(failures)
  message(FATAL_ERROR "${name}:\n${failures}standard error was:\n${all_err}")
endif()
