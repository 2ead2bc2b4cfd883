# Script mode (cmake -P): writes the C++ source that holds the compressed web assets, their original
# sizes, the script hash of launcher.js, the page script object and the window icons.
# Inputs: WEB_DIR, PACKED_DIR, ASSETS (comma-separated paths), ICON_DIR, ICON_SIZES, PAGE_OBJECT, OUTPUT.

set(base64_alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")

# Standard Base64 (with padding) of the bytes given as lower-case hexadecimal digits.
function(hex_to_base64 hex out_var)
  string(LENGTH "${hex}" hex_length)
  math(EXPR byte_count "${hex_length} / 2")
  set(result "")
  set(i 0)
  while(i LESS byte_count)
    set(group 0)
    set(present 0)
    foreach(k 0 1 2)
      math(EXPR index "${i} + ${k}")
      if(index LESS byte_count)
        math(EXPR offset "${index} * 2")
        string(SUBSTRING "${hex}" ${offset} 2 byte_hex)
        math(EXPR byte "0x${byte_hex}")
        math(EXPR present "${present} + 1")
      else()
        set(byte 0)
      endif()
      math(EXPR group "(${group} << 8) | ${byte}")
    endforeach()
    foreach(k 0 1 2 3)
      if(k GREATER present)
        string(APPEND result "=")
      else()
        math(EXPR shift "18 - 6 * ${k}")
        math(EXPR sextet "(${group} >> ${shift}) & 63")
        string(SUBSTRING "${base64_alphabet}" ${sextet} 1 letter)
        string(APPEND result "${letter}")
      endif()
    endforeach()
    math(EXPR i "${i} + 3")
  endwhile()
  set(${out_var} "${result}" PARENT_SCOPE)
endfunction()

# A C++ array initialiser of the file's bytes.
function(file_bytes file out_var)
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Line breaks keep the generated file readable by tools.
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
  set(${out_var} "${bytes}" PARENT_SCOPE)
endfunction()

function(content_type path out_var)
  get_filename_component(ext "${path}" LAST_EXT)
  if(ext STREQUAL ".html")
    set(type "text/html")
  elseif(ext STREQUAL ".js")
    set(type "text/javascript")
  elseif(ext STREQUAL ".css")
    set(type "text/css")
  elseif(ext STREQUAL ".woff2")
    set(type "font/woff2")
  elseif(ext STREQUAL ".txt")
    set(type "text/plain")
  elseif(ext STREQUAL ".svg")
    set(type "image/svg+xml")
  elseif(ext STREQUAL ".webp")
    set(type "image/webp")
  else()
    message(FATAL_ERROR "no content type for ${path}")
  endif()
  set(${out_var} "${type}" PARENT_SCOPE)
endfunction()

string(REPLACE "," ";" assets "${ASSETS}")
string(REPLACE "," ";" icon_sizes "${ICON_SIZES}")

set(body "")
set(table "")
set(n 0)
foreach(asset IN LISTS assets)
  file_bytes("${PACKED_DIR}/${asset}.br" bytes)
  file(SIZE "${WEB_DIR}/${asset}" original_size)
  content_type("${asset}" type)
  string(APPEND body "const unsigned char kAsset${n}[] = {\n${bytes}};\n")
  string(APPEND table "    {\"/${asset}\", \"${type}\", {kAsset${n}, sizeof kAsset${n}}, ${original_size}},\n")
  math(EXPR n "${n} + 1")
endforeach()

set(icon_table "")
foreach(size IN LISTS icon_sizes)
  file_bytes("${ICON_DIR}/${size}.png" bytes)
  string(APPEND body "const unsigned char kIcon${size}[] = {\n${bytes}};\n")
  string(APPEND icon_table "    {${size}, {kIcon${size}, sizeof kIcon${size}}},\n")
endforeach()

file_bytes("${PAGE_OBJECT}" page_object_bytes)
string(APPEND body "const char kPageObject[] = {\n${page_object_bytes}};\n")

file(SHA256 "${WEB_DIR}/launcher.js" script_digest)
hex_to_base64("${script_digest}" script_digest_base64)

file(WRITE "${OUTPUT}.tmp" "// Generated when the program is built; do not edit.
#include \"core/embedded_web.h\"

namespace velmora::core::embedded {
namespace {
${body}
constexpr std::array<EmbeddedAsset, ${n}> kAssets = {{
${table}}};
constexpr std::array<EmbeddedIcon, 6> kIcons = {{
${icon_table}}};
}  // namespace

std::span<const EmbeddedAsset> assets() { return kAssets; }
std::span<const EmbeddedIcon> icons() { return kIcons; }
std::string_view script_hash() { return \"'sha256-${script_digest_base64}'\"; }
std::string_view page_object_script() { return {kPageObject, sizeof kPageObject}; }

}  // namespace velmora::core::embedded
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
