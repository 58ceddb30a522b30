#!/bin/sh
# The executable started from a terminal on an X server, until the login window's
# first paint: it prints nothing there (XDG_RUNTIME_DIR unset, as on many machines),
# and no OpenGL library is loaded for it (web views set theirs up when one opens).
# usage: first_paint_on_x_test.sh ZOLVA (on a display)
set -u
zolva=$1
status=0
printed=$(env -u XDG_RUNTIME_DIR ZOLVA_EXIT_AT_FIRST_PAINT=1 "$zolva" 2>&1) || { echo "zolva failed: $printed"; exit 1; }
if [ -n "$printed" ]; then
  echo "printed on the terminal:"; echo "$printed"; status=1
fi
gl=$(env -u XDG_RUNTIME_DIR ZOLVA_EXIT_AT_FIRST_PAINT=1 LD_DEBUG=files "$zolva" 2>&1 |
  grep -oE 'file=[^ ]*(libGLX_mesa|libEGL_mesa|_dri\.so|libLLVM)[^ ]*' | sort -u)
if [ -n "$gl" ]; then
  echo "loaded before the first paint:"; echo "$gl"; status=1
fi
exit $status
