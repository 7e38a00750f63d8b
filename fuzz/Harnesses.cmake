# The harnesses of fuzz/ and the libraries each one links. Read by fuzz/CMakeLists.txt
# (libFuzzer programs, clang) and tests/fuzz/CMakeLists.txt (seed replay in the unit suite).
# A harness file fuzz/<name>.cpp not listed here links fk_system and fk_platform.
set(FABKIT_FUZZ_HARNESSES
  ini_file
  system_ini
  config_file
  flash_db
  setting_set
  lightswitch_csv
  text_numbers
  device_texts
  station_ini
  station_links
)
set(FABKIT_FUZZ_DEPS_ini_file fk_platform_os)
set(FABKIT_FUZZ_DEPS_system_ini fk_config)
set(FABKIT_FUZZ_DEPS_config_file fk_config)
set(FABKIT_FUZZ_DEPS_flash_db fk_config)
set(FABKIT_FUZZ_DEPS_setting_set fk_config)
set(FABKIT_FUZZ_DEPS_lightswitch_csv fk_lightswitch)
set(FABKIT_FUZZ_DEPS_text_numbers fk_foundation)
set(FABKIT_FUZZ_DEPS_device_texts fk_device fk_foundation)
set(FABKIT_FUZZ_DEPS_station_ini fk_sim_core)
set(FABKIT_FUZZ_DEPS_station_links fk_station)

# fabkit_fuzz_deps(<name> <out-var>): the libraries of one harness.
function(fabkit_fuzz_deps name out)
  if(DEFINED FABKIT_FUZZ_DEPS_${name})
    set(${out} ${FABKIT_FUZZ_DEPS_${name}} PARENT_SCOPE)
  else()
    set(${out} fk_system fk_platform PARENT_SCOPE)
  endif()
endfunction()
