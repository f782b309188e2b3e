# Turns config/capabilities.json into the C++ source of the compiled-in access
# list: the window patterns, origin and command scopes of the capability, and
# the granted command names ("plugin:{facility}|{command}"), sorted so that the
# shell finds a command by binary search. Inputs: IN, OUT.
file(READ ${IN} json)

function(quoted_list out json_path)
  string(JSON n LENGTH "${json}" ${json_path})
  set(items "")
  if(n GREATER 0)
    math(EXPR last "${n} - 1")
    foreach(i RANGE ${last})
      string(JSON v GET "${json}" ${json_path} ${i})
      list(APPEND items "\"${v}\"")
    endforeach()
  endif()
  list(JOIN items ", " joined)
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()

quoted_list(windows windows)
quoted_list(webviews webviews)
string(JSON origin GET "${json}" origin)
if(NOT origin STREQUAL "local")
  message(FATAL_ERROR "config/capabilities.json: only the local origin is supported")
endif()

# Command scopes, numbered from 1 in the order of the permissions that carry one.
set(scope_lines "")
set(scope_count 0)
string(JSON nperm LENGTH "${json}" permissions)
math(EXPR last "${nperm} - 1")
foreach(i RANGE ${last})
  string(JSON kind TYPE "${json}" permissions ${i})
  if(kind STREQUAL "OBJECT")
    string(JSON nallow LENGTH "${json}" permissions ${i} allow)
    math(EXPR alast "${nallow} - 1")
    set(urls "")
    foreach(j RANGE ${alast})
      string(JSON u GET "${json}" permissions ${i} allow ${j} url)
      list(APPEND urls "\"${u}\"")
    endforeach()
    list(JOIN urls ", " joined)
    math(EXPR scope_count "${scope_count} + 1")
    string(APPEND scope_lines "constexpr std::string_view kScope${scope_count}[] = {${joined}};\n")
  endif()
endforeach()
set(scope_refs "")
foreach(s RANGE 1 ${scope_count})
  if(s GREATER 0)
    list(APPEND scope_refs "UrlScope{kScope${s}, {}}")
  endif()
endforeach()
list(JOIN scope_refs ", " scope_refs)

# Granted commands.
set(commands "")
string(JSON nfac LENGTH "${json}" granted)
math(EXPR last "${nfac} - 1")
foreach(i RANGE ${last})
  string(JSON facility MEMBER "${json}" granted ${i})
  string(JSON ncmd LENGTH "${json}" granted ${facility})
  math(EXPR clast "${ncmd} - 1")
  foreach(j RANGE ${clast})
    string(JSON cmd GET "${json}" granted ${facility} ${j})
    list(APPEND commands "plugin:${facility}|${cmd}")
  endforeach()
endforeach()
list(SORT commands)
list(REMOVE_DUPLICATES commands)
set(grants "")
foreach(c IN LISTS commands)
  string(JSON scope ERROR_VARIABLE no_scope GET "${json}" scoped "${c}")
  if(no_scope)
    set(scope 0)
  endif()
  string(APPEND grants "    {\"${c}\", ${scope}},\n")
endforeach()

set(text "// Generated from config/capabilities.json; do not edit.
#include \"config/acl.hpp\"

namespace vexlor::config {
namespace {
constexpr std::string_view kWindows[] = {${windows}};
${scope_lines}const UrlScope kScopes[] = {${scope_refs}};
constexpr CommandGrant kGranted[] = {
${grants}};
}  // namespace

const AccessControlList& access_control_list() {
  static const AccessControlList acl{kWindows, {}, true, kGranted, {}, kScopes};
  return acl;
}
}  // namespace vexlor::config
")
include(${CMAKE_CURRENT_LIST_DIR}/write_if_changed.cmake)
write_if_changed(${OUT} "${text}")
