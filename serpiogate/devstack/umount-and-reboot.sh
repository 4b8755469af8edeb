#!/bin/sh
# Stand-in for the board's unmount-and-reboot script, for the development stack and the tests:
# reboots nothing, only records that it ran in the file named by SERPIOGATE_STANDIN_LOG (standard
# error when unset).
record=${SERPIOGATE_STANDIN_LOG:-/dev/stderr}
echo "umount-and-reboot.sh $*" >> "$record"
