#!/usr/bin/env bash
# Fails when a Windows program imports a DLL that neither Windows nor the program's own folder
# provides (a compiler runtime left dynamic, a third-party DLL nobody ships).
# Usage: imports.sh OBJDUMP PROGRAM.exe
set -euo pipefail
objdump=$1 program=$2
# DLLs of every Windows 10/11 installation the program and its libraries may use.
system=(
  advapi32.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll d3d11.dll dwmapi.dll dxgi.dll gdi32.dll imm32.dll
  iphlpapi.dll kernel32.dll msi.dll msvcrt.dll normaliz.dll ntdll.dll ole32.dll oleaut32.dll opengl32.dll
  secur32.dll setupapi.dll shell32.dll shlwapi.dll user32.dll userenv.dll uxtheme.dll version.dll
  winmm.dll wintrust.dll wldap32.dll ws2_32.dll
)
declare -A windows=()
for name in "${system[@]}"; do windows[$name]=1; done
mapfile -t dlls < <("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr -d '\r')
if [ "${#dlls[@]}" -eq 0 ]; then
  echo "imports: $program imports nothing (not a Windows program?)" >&2
  exit 1
fi
folder=$(dirname "$program")
status=0
for dll in "${dlls[@]}"; do
  lower=$(echo "$dll" | tr '[:upper:]' '[:lower:]')
  if [ -n "${windows[$lower]:-}" ]; then
    echo "imports: $dll (Windows)"
  elif [ -n "$(find "$folder" -maxdepth 1 -iname "$dll" -print -quit)" ]; then
    echo "imports: $dll (beside the program)"
  else
    echo "imports: $dll: neither Windows nor $folder provides it" >&2
    status=1
  fi
done
exit "$status"
