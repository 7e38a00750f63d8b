#!/bin/sh
# Rebuilds the seeds taken from the kit's real files (fuzz/corpus/<name>/kit-*). Hand-made
# edge cases and crash regressions are separate files and kept as they are.
set -e
cd "$(dirname "$0")/.."
C=fuzz/corpus
CUT='
--8<--
'
mkdir -p $C/ini_file $C/system_ini $C/config_file $C/flash_db $C/setting_set \
         $C/lightswitch_csv $C/text_numbers $C/device_texts $C/station_ini
{ printf '\003'; cat kit/System.ini; } > $C/ini_file/kit-system-ini
{ printf '\201'; cat kit/Setting.set; } > $C/ini_file/kit-setting-set
{ printf '\100'; cat kit/FlashSet.ini; } > $C/ini_file/kit-flashset-ini
{ cat kit/System.ini; printf '%s' "$CUT"; cat kit/FlashSet.ini; printf '%s' "$CUT"; cat kit/FlashDB/Flash.Set; } > $C/system_ini/kit-all
cp kit/System.ini $C/system_ini/kit-system-ini-only
{ printf '\200'; cat kit/Config/Default.ini; } > $C/config_file/kit-default-all-options
{ printf '\000'; cat kit/Config/Default.ini; } > $C/config_file/kit-default-no-options
{ printf '\237'; cat kit/Config/FwPretest.ini; } > $C/config_file/kit-fwpretest
{ printf '\054\104\104\262\251\000\003'; cat kit/FlashDB/Flash.Set; } > $C/flash_db/kit-flash-set
{ printf '\020'; cat kit/Setting.set; } > $C/setting_set/kit-setting-set
cp kit/Config/Default_LightSwitch.csv $C/lightswitch_csv/kit-default
{ cat sim/machine/Station.ini; printf '%s' "$CUT"; cat kit/FlashDB/Flash.Set; } > $C/station_ini/kit-station
