# Writes OUT, a C++ source defining kq_i18n::resources::all() with every ROOT/<language>/*.ftl
# file's bytes. Run at build time whenever a catalogue changes.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/embed_bytes.cmake)
file(GLOB files RELATIVE ${ROOT} ${ROOT}/*/*.ftl)
list(SORT files)
set(arrays "")
set(entries "")
set(i 0)
foreach(rel ${files})
  get_filename_component(language ${rel} DIRECTORY)
  get_filename_component(name ${rel} NAME)
  kq_embed_literal(literal ${ROOT}/${rel})
  string(APPEND arrays "constexpr char kFile${i}[] =\n    ${literal};\n")
  string(APPEND entries "    {\"${language}\", \"${name}\", std::string_view(kFile${i}, ${literal_SIZE})},\n")
  math(EXPR i "${i} + 1")
endforeach()
kq_write_if_changed(${OUT} "// Generated from ${ROOT} by embed_resources.cmake; do not edit.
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
