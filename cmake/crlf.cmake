# SPDX-License-Identifier: MIT
# Build step: copies the text file INPUT to OUTPUT with CR LF line endings,
# the ones Windows' own tools expect: older Notepad shows a file of bare LFs
# as one long line.
#   cmake -DINPUT=file -DOUTPUT=file.txt -P crlf.cmake
file(READ "${INPUT}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
