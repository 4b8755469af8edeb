#!/bin/sh
# Stand-in for the board's unmount-and-reboot script, for the development stack and the tests: reboots
# nothing, only records that it ran in the file named by POWERWATCH_STANDIN_LOG (standard error when
# unset). It exits with the number in POWERWATCH_REBOOT_STATUS (0 when unset), so a failed reboot can
# be played.
record=${POWERWATCH_STANDIN_LOG:-/dev/stderr}
echo "umount-and-reboot.sh $*" >> "$record"
exit "${POWERWATCH_REBOOT_STATUS:-0}"
