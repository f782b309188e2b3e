# Turns config/app.json into the C++ source of the compiled-in configuration.
# Inputs: IN (app.json), OUT (the .cpp), DEV_BUILD (ON/OFF), UPDATER_HOST,
# UPDATER_PUBKEY. A release build keeps no development address.
file(READ ${IN} json)
string(REPLACE "{updater-host}" "${UPDATER_HOST}" json "${json}")
string(REPLACE "{updater-pubkey}" "${UPDATER_PUBKEY}" json "${json}")
if(NOT DEV_BUILD)
  string(JSON json SET "${json}" build devUrl null)
endif()
string(JSON check ERROR_VARIABLE err GET "${json}" identifier)
if(err)
  message(FATAL_ERROR "config/app.json: ${err}")
endif()
set(text "// Generated from config/app.json; do not edit.\n#include \"config/app_context.hpp\"\n\nnamespace vexlor::config {\nstd::string_view app_config_json() {\n  return R\"vexlorcfg(${json})vexlorcfg\";\n}\n}  // namespace vexlor::config\n")
include(${CMAKE_CURRENT_LIST_DIR}/write_if_changed.cmake)
write_if_changed(${OUT} "${text}")
