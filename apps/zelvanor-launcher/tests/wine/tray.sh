# Sourced by the Windows program's checks that use its tray icon under Wine, whose notification
# area without an X system tray shows no icon to click: the icon's right click is what
# TRAY_MENU.exe ($tray_menu) posts, the notification area's own message. The checks define
# `work` and `wine`.

# The viewable top-level windows the window manager leaves alone (Wine's menus and tooltips are
# override-redirect windows), one "ID WxH+X+Y" a line.
unmanaged_windows() {
  local w
  for w in $(xwininfo -root -children 2>/dev/null | awk '$1 ~ /^0x/ { print $1 }'); do
    xwininfo -id "$w" 2>/dev/null | awk -v id="$w" '
      /Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
      /^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF }
      /Map State: IsViewable/ { viewable = 1 } /Override Redirect State: yes/ { unmanaged = 1 }
      END { if (viewable && unmanaged) print id, w "x" h "+" x "+" y }'
  done
}

# Opens the tray icon's menu as a right click on the icon does and clicks its first or last item
# as a person: the menu is the unmanaged window that shows once it opened, none of those that
# showed before (a difference of screenshots once took a redraw elsewhere for it).
tray_menu_item() {  # first|last
  local before menu_window="" box="" w h x y
  before=$(unmanaged_windows | sort)
  "${wine[@]}" "$tray_menu" 400 700 >"$work/run-tray-menu.log" 2>&1 || fail "no tray icon window to open the menu of"
  opened() {
    menu_window=$(comm -13 <(echo "$before") <(unmanaged_windows | sort) | head -n 1)
    [ -n "$menu_window" ] || return 1
    box=${menu_window#* }
    [ "${box%%x*}" -ge 40 ]
  }
  until_ok 30 opened || fail "the tray icon's menu did not open (unmanaged windows: $(unmanaged_windows | tr '\n' ';'))"
  IFS='x+' read -r w h x y <<<"$box"
  echo "the tray menu: window ${menu_window%% *}, ${w} x ${h} at $x, $y"
  if [ -n "${ZL_WINE_SHOTS:-}" ] || [ -n "${shots:-}" ]; then
    import -window root "$work/tray-menu.png" 2>/dev/null || true
    [ -z "${ZL_WINE_SHOTS:-}" ] || { mkdir -p "$ZL_WINE_SHOTS"; cp "$work/tray-menu.png" "$ZL_WINE_SHOTS/tray-menu.png"; }
    [ -z "${shots:-}" ] || cp "$work/tray-menu.png" "$shots/tray-menu-$1.png"
  fi
  local at=$((y + 12))
  [ "$1" = last ] && at=$((y + h - 12))
  xdotool mousemove $((x + w / 2)) "$at"
  press_here
}
