# Runs a Windows test program whose windows need an X display: under wine64 on a private Xvfb
# display, in a Wine prefix of its own. The build's shared prefix may have a wineserver started
# without a display (tools/wine-run.sh --start-server), whose desktop then refuses every window;
# this prefix's server starts with the display and is waited out, so that the next run never finds
# it bound to a display that is gone.
#   cmake -DPROGRAM=... -DWINE_RUN=.../tools/wine-run.sh -DPREFIX=... -P OnPrivateDisplay.cmake
set(ENV{WINEPREFIX} ${PREFIX})
execute_process(COMMAND /usr/bin/xvfb-run -a ${WINE_RUN} ${PROGRAM} RESULT_VARIABLE code TIMEOUT 240)
execute_process(COMMAND /usr/lib/wine/wineserver -w TIMEOUT 60)
if(NOT code STREQUAL "0")
  message(FATAL_ERROR "${PROGRAM} ended with ${code}")
endif()
