# Writes OUT, a C++ source defining kq_i18n::resources::all() with every ROOT/<language>/*.ftl
# file's bytes. Run at build time whenever a catalogue changes.
file(GLOB files RELATIVE ${ROOT} ${ROOT}/*/*.ftl)
list(SORT files)
set(arrays "")
set(entries "")
set(i 0)
foreach(rel ${files})
  get_filename_component(language ${rel} DIRECTORY)
  get_filename_component(name ${rel} NAME)
  file(READ ${ROOT}/${rel} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  # Every byte as a \x escape: an escape is then never followed by a hex digit of the text.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(APPEND arrays "constexpr char kFile${i}[] = \"${escaped}\";\n")
  string(APPEND entries "    {\"${language}\", \"${name}\", std::string_view(kFile${i}, ${size})},\n")
  math(EXPR i "${i} + 1")
endforeach()
set(content "// Generated from ${ROOT} by embed_resources.cmake; do not edit.
#include <kq_i18n/resources.h>

namespace kq_i18n::resources {

namespace {
${arrays}
constexpr File kFiles[] = {
${entries}};
}  // namespace

std::span<const File> all() { return kFiles; }

}  // namespace kq_i18n::resources
")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL content)
  file(WRITE ${OUT} "${content}")
endif()
