#!/bin/sh
# Fails when the Windows module imports anything but system DLLs (a
# libstdc++, libgcc or winpthread DLL would not be on a user's machine).
set -eu
dll=$1
imports=$(i686-w64-mingw32-objdump -p "$dll" | sed -n 's/^\s*DLL Name: //p')
echo "imports: $(echo $imports)"
status=0
for name in $imports; do
  case $(echo "$name" | tr 'A-Z' 'a-z') in
    kernel32.dll|user32.dll|gdi32.dll|advapi32.dll|shell32.dll|ole32.dll|oleaut32.dll|comctl32.dll|msvcrt.dll|ws2_32.dll|version.dll|bthprops.cpl|bluetoothapis.dll|bcrypt.dll|setupapi.dll|shlwapi.dll|uxtheme.dll|comdlg32.dll|api-ms-win-*) ;;
    *) echo "not a system DLL: $name"; status=1 ;;
  esac
done
exports=$(i686-w64-mingw32-objdump -p "$dll" | grep -c '^\s*\[ *[0-9]*\] Fs' || true)
echo "exports: $exports"
i686-w64-mingw32-objdump -p "$dll" | grep -q '\] FsInitW$' || { echo "FsInitW not exported undecorated"; status=1; }
if i686-w64-mingw32-objdump -p "$dll" | grep -q '\] Fs[A-Za-z]*@'; then echo "decorated export names"; status=1; fi
exit $status
