# Turns every file under WEB_DIR into an entry of the table that WebFiles()
# answers, written to OUTPUT as C++ source: the one binary is all an
# operator installs. Run as `cmake -DWEB_DIR=... -DOUTPUT=... -P` by the
# build whenever a file of web/ changes.
file(GLOB_RECURSE files RELATIVE "${WEB_DIR}" "${WEB_DIR}/*")
list(FILTER files EXCLUDE REGEX "(^|/)\\.")
list(SORT files)

set(entries "")
set(bodies "")
set(index 0)
foreach(name IN LISTS files)
  file(READ "${WEB_DIR}/${name}" hex HEX)
  file(SHA256 "${WEB_DIR}/${name}" hash)
  string(SUBSTRING "${hash}" 0 20 tag)
  file(SIZE "${WEB_DIR}/${name}" size)
  # Every byte escaped: no text of the file can end the literal early.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(REGEX REPLACE "((\\\\x[0-9a-f][0-9a-f]){64})" "\\1\"\n    \"" escaped "${escaped}")
  string(APPEND bodies "const char kBody${index}[] =\n    \"${escaped}\";\n")
  string(APPEND entries "    {\"${name}\", \"\\\"${tag}\\\"\", {kBody${index}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(text "// Generated from web/ by cmake/GenerateWebFiles.cmake; do not edit.
#include \"StaticFiles.h\"

namespace remoting {
namespace {
${bodies}
const StaticFile kFiles[] = {
${entries}};
}  // namespace

std::span<const StaticFile> WebFiles() { return kFiles; }

}  // namespace remoting
")
file(WRITE "${OUTPUT}" "${text}")
