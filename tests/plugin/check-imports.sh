#!/bin/sh
# Fails when the Windows module imports anything but system DLLs (a
# libstdc++, libgcc or winpthread DLL would not be on a user's machine), is
# not of the bitness its build is for, or exports the entry points other
# than by their plain names.
#   check-imports.sh OBJDUMP MODULE win32|win64
set -eu
objdump=$1 dll=$2 arch=$3
dump=$("$objdump" -p "$dll")
case $arch in
  win32) format=pei-i386 magic=010b ;;
  win64) format=pei-x86-64 magic=020b ;;
  *) echo "unknown bitness $arch"; exit 2 ;;
esac
status=0
echo "$dump" | grep -q "file format $format\$" || { echo "not a $format module"; status=1; }
echo "$dump" | grep -q "^Magic\s*$magic" || { echo "optional header magic is not $magic"; status=1; }
imports=$(echo "$dump" | sed -n 's/^\s*DLL Name: //p')
echo "imports: $(echo $imports)"
for name in $imports; do
  case $(echo "$name" | tr 'A-Z' 'a-z') in
    kernel32.dll|user32.dll|gdi32.dll|advapi32.dll|shell32.dll|ole32.dll|oleaut32.dll|comctl32.dll|msvcrt.dll|ws2_32.dll|version.dll|bthprops.cpl|bluetoothapis.dll|bcrypt.dll|setupapi.dll|shlwapi.dll|uxtheme.dll|comdlg32.dll|api-ms-win-*) ;;
    *) echo "not a system DLL: $name"; status=1 ;;
  esac
done
exports=$(echo "$dump" | grep -c '^\s*\[ *[0-9]*\] Fs' || true)
echo "exports: $exports"
echo "$dump" | grep -q '\] FsInitW$' || { echo "FsInitW not exported undecorated"; status=1; }
if echo "$dump" | grep -q '\] Fs[A-Za-z]*@'; then echo "decorated export names"; status=1; fi
exit $status
