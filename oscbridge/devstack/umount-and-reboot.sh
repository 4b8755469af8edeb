#!/bin/sh
# Stand-in for the board's unmount-and-reboot script, for the development stack and the tests:
# reboots nothing, only records that it ran in the file named by OSCBRIDGE_STANDIN_LOG.
echo "umount-and-reboot.sh $*" >> "${OSCBRIDGE_STANDIN_LOG:-/dev/stderr}"
