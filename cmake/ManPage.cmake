# Makes a program's manual page from its --help text:
#   cmake -DPROGRAM=<file> -DNAME=<name> -DSUMMARY=<one line> -DVERSION=<v> -DGZIP=<gzip>
#         -DOUTPUT=<name>.1.gz -P ManPage.cmake
# The help text is the one source, so the page never tells other than the program.
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE code
                TIMEOUT 60)
if(NOT code EQUAL 0 OR help STREQUAL "")
    message(FATAL_ERROR "${PROGRAM} --help failed (${code})")
endif()

# roff: backslashes and minus signs escaped, no line taken for a request.
string(REPLACE "\\" "\\e" help "${help}")
string(REPLACE "-" "\\-" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
string(REPLACE "-" "\\-" summary "${SUMMARY}")

# The usage line becomes the synopsis, the rest the description.
set(synopsis "")
if(help MATCHES "^Usage: ([^\n]*)\n(.*)$")
    set(synopsis "${CMAKE_MATCH_1}")
    set(help "${CMAKE_MATCH_2}")
endif()
string(REGEX REPLACE "^\n+" "" help "${help}")

set(page ".TH ${NAME} 1 \"\" \"orva ${VERSION}\" \"Orva\"\n.SH NAME\n${NAME} \\- ${summary}\n")
if(NOT synopsis STREQUAL "")
    string(APPEND page ".SH SYNOPSIS\n.nf\n${synopsis}\n.fi\n")
endif()
string(APPEND page ".SH DESCRIPTION\n.nf\n${help}.fi\n")

get_filename_component(dir "${OUTPUT}" DIRECTORY)
get_filename_component(plain "${OUTPUT}" NAME_WLE)
file(MAKE_DIRECTORY "${dir}")
file(WRITE "${dir}/${plain}" "${page}")
execute_process(COMMAND ${GZIP} -9nf "${dir}/${plain}" RESULT_VARIABLE code)
if(NOT code EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${dir}/${plain}")
endif()
